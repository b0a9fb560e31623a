"""A TOML manifest's arrays of tables read into dataclasses, for the gallery's and
the exercises' manifests alike.

    entries = typed_toml.load(path, {"mistake": Mistake, "cost": Cost})
    entries["mistake"]  # [Mistake(...), ...], in the file's order

Each field of an entry's dataclass is a key of its table, of type str, bool, int,
tuple[str, ...] (a TOML list of strings) or dict[str, int] (a TOML table of whole
numbers); a field with a default may be left out. Where a table's entries are of
more than one kind, kinds gives it a function that takes an entry's values and
returns its dataclass. An unknown table or key, a missing key, a value of another type and a name
given twice in one table (where the entries have a `name`) are refused with a
ManifestError that names the file, the entry and the key: a misspelt optional key
would otherwise be read as absent and pass unseen."""

import dataclasses
import tomllib
import typing


class ManifestError(ValueError):
    pass


def load(path, kinds):
    """{table: [entry, ...]} for each table named in kinds (table -> dataclass),
    [] for one the file leaves out."""
    try:
        with open(path, "rb") as file:
            document = tomllib.load(file)
    except OSError as error:
        raise ManifestError(f"{path}: it cannot be read ({error.strerror})") from error
    except (tomllib.TOMLDecodeError, UnicodeDecodeError) as error:
        raise ManifestError(f"{path}: {error}") from error
    for table in document:
        if table not in kinds:
            raise ManifestError(f'{path}: unknown table "{table}"')
    return {
        table: entries(path, table, document.get(table, []), kind) for table, kind in kinds.items()
    }


def entries(path, table, found, kind):
    if not isinstance(found, list) or not all(isinstance(entry, dict) for entry in found):
        raise ManifestError(f'{path}: "{table}" is to be an array of tables, [[{table}]]')
    typed, names = [], set()
    for number, values in enumerate(found, 1):
        name = values.get("name")
        where = (
            f'{path}: [[{table}]] "{name}"'
            if isinstance(name, str)
            else f"{path}: [[{table}]] {number}"
        )
        chosen = kind if dataclasses.is_dataclass(kind) else kind(values)
        typed.append(entry(where, values, chosen))
        if isinstance(name, str):
            if name in names:
                raise ManifestError(f"{where}: the name is given twice")
            names.add(name)
    return typed


def entry(where, values, kind):
    fields = {field.name: field for field in dataclasses.fields(kind)}
    types = typing.get_type_hints(kind)
    for key in values:
        if key not in fields:
            raise ManifestError(f'{where}: unknown key "{key}"')
    for key, field in fields.items():
        optional = (
            field.default is not dataclasses.MISSING
            or field.default_factory is not dataclasses.MISSING
        )
        if key not in values and not optional:
            raise ManifestError(f'{where}: missing key "{key}"')
    return kind(**{key: typed(where, key, value, types[key]) for key, value in values.items()})


TYPE_WORDS = {str: "a string", bool: "true or false", int: "a whole number"}


def typed(where, key, value, expected):
    if expected == tuple[str, ...]:
        if isinstance(value, list) and all(isinstance(item, str) for item in value):
            return tuple(value)
        words = "a list of strings"
    elif expected == dict[str, int]:
        numbers = isinstance(value, dict) and all(
            isinstance(item, int) and not isinstance(item, bool) for item in value.values()
        )
        if numbers:
            return dict(value)
        words = "a table of whole numbers"
    else:
        # bool is an int to Python, not to TOML.
        if isinstance(value, expected) and (expected is bool) == isinstance(value, bool):
            return value
        words = TYPE_WORDS[expected]
    raise ManifestError(f'{where}: "{key}" is to be {words}, not {value!r}')
