"""The program's types, values and memory, in the plain terms of target.py: a
type's shape, the parts of a value, what a pointer or an owner points at, the
standard containers learners use as libstdc++ lays them out, and the memory of
the stack, the heap and the program's writable data.

It reads Fred::s_nextId (the identifier the Fred being made takes) and
FredPtr::m_ptr by their names."""

import os

import gdb

from .target import Shape

# The standard containers and owners looked into, as libstdc++ lays them out.
STANDARD = {
    "std::vector<": "vector",
    "std::array<": "std array",
    "std::optional<": "optional",
    "std::shared_ptr<": "shared_ptr",
}
ELEMENT_LIMIT = 64  # elements of a container looked into


class GdbValues:
    error = gdb.error  # what a failed read of the program raises

    def __init__(self, program, debug_folders=""):
        self.program = program  # for Fred's type, once it is known
        self.next_id_address = None
        self.fast_bins_address = None  # main_arena's fast bins, 0 if glibc's symbols are not there
        self.debug_folders = debug_folders  # where separate debugging symbols are, as gdb has it

    # Types.

    def type_key(self, value_type):
        """A key that tells types apart: two lambdas, or two local structs of one
        name in two functions, have the same name but members of their own."""
        plain = value_type.strip_typedefs()
        if plain.code != gdb.TYPE_CODE_STRUCT:
            return str(value_type)
        return (str(value_type), tuple((field.name, str(field.type)) for field in plain.fields()))

    def shape(self, value_type):
        plain = value_type.strip_typedefs()
        name = plain.unqualified().name or ""
        if plain.code == gdb.TYPE_CODE_PTR:
            return Shape("pointer", name, plain.target(), (), [])
        if plain.code in (gdb.TYPE_CODE_REF, gdb.TYPE_CODE_RVALUE_REF):
            return Shape("reference", name, plain.target(), (), [])
        if plain.code == gdb.TYPE_CODE_ARRAY:
            return Shape("array", name, plain.target(), plain.range(), [])
        standard = next(
            (kind for prefix, kind in STANDARD.items() if name.startswith(prefix)), None
        )
        if plain.code == gdb.TYPE_CODE_STRUCT and standard:
            return Shape(standard, name, plain.template_argument(0), (), [])
        if plain.code == gdb.TYPE_CODE_STRUCT:
            fields = [
                (field.name, field.type)
                for field in plain.fields()
                if field.name and not field.is_base_class and hasattr(field, "bitpos")
            ]
            return Shape("struct", name, None, (), fields)
        return Shape("other", name, None, (), [])

    def type_of(self, value):
        return value.type

    # Values.

    def part(self, value, member):
        """A member (by name) or an element (by index) of a value."""
        return value[member]

    def memory_of(self, value):
        """Where a variable's own memory is, as (start, size), or None: a
        reference's memory is not its own."""
        plain = value.type.strip_typedefs()
        if plain.code in (gdb.TYPE_CODE_REF, gdb.TYPE_CODE_RVALUE_REF) or value.address is None:
            return None
        return int(value.address), plain.sizeof

    def address_of(self, value):
        return int(value.address) if value.address is not None else None

    def pointer_value(self, value):
        return int(value)

    def referenced_address(self, value):
        return int(value.referenced_value().address)

    def elements(self, value, container):
        """The elements of a std::vector or std::array, the first ELEMENT_LIMIT."""
        if container == "std array":
            elements = value["_M_elems"]
            low, high = elements.type.strip_typedefs().range()
            return [elements[index] for index in range(low, min(high, low + ELEMENT_LIMIT - 1) + 1)]
        start, finish = value["_M_impl"]["_M_start"], value["_M_impl"]["_M_finish"]
        count = int(finish - start) if int(start) else 0
        return [(start + index).dereference() for index in range(min(count, ELEMENT_LIMIT))]

    def spare_capacity(self, value):
        """A std::vector's memory past its last element, as (start, end)."""
        impl = value["_M_impl"]
        return int(impl["_M_finish"]), int(impl["_M_end_of_storage"])

    def engaged(self, value):
        """What a std::optional holds, or None when it holds nothing."""
        payload = value["_M_payload"]
        return payload["_M_payload"]["_M_value"] if bool(payload["_M_engaged"]) else None

    def shared(self, value):
        """A std::shared_ptr's pointer, and how many share what it points at."""
        counted = value["_M_refcount"]["_M_pi"]
        count = int(counted.dereference()["_M_use_count"]) if int(counted) else 0
        return int(value["_M_ptr"]), count

    def owned_pointer(self, address, kind):
        """The pointer an owner of this kind at this address holds."""
        if kind == "FredPtr":
            owner = gdb.Value(address).cast(gdb.lookup_type("FredPtr").pointer())
            return int(owner.dereference()["m_ptr"])
        fred_pointer = self.program.fred_type.pointer().pointer()
        return int(gdb.Value(address).cast(fred_pointer).dereference())

    def next_fred_id(self):
        if self.next_id_address is None:
            self.next_id_address = int(gdb.parse_and_eval("&Fred::s_nextId"))
        data = gdb.selected_inferior().read_memory(self.next_id_address, 4)
        return int.from_bytes(bytes(data), "little", signed=True)

    # Memory.

    def memory_ranges(self):
        """The program's stack and heap, as {"[stack]": (start, end), "[heap]": ...},
        and "data": the writable memory of the program's own file (its globals and
        statics) and the anonymous mappings (large allocations among them)."""
        ranges = {"data": []}
        program = gdb.current_progspace().filename
        with open(f"/proc/{gdb.selected_inferior().pid}/maps", encoding="utf-8") as maps:
            for line in maps:
                fields = line.split()
                start, end = (int(part, 16) for part in fields[0].split("-"))
                name = fields[5] if len(fields) >= 6 else ""
                if name in ("[stack]", "[heap]"):
                    ranges[name] = (start, end)
                elif fields[1].startswith("rw") and name in ("", program):
                    ranges["data"].append((start, end))
        return ranges

    def fast_bins(self):
        """The heads of the main heap's fast bins, each a free chunk's start or 0;
        none when glibc's debugging symbols cannot be found."""
        if self.fast_bins_address is None:
            self.fast_bins_address = main_arena_bins()
            if not self.fast_bins_address and self.read_c_library_symbols():
                self.fast_bins_address = main_arena_bins()
        if not self.fast_bins_address:
            return ()
        start, size = self.fast_bins_address
        return tuple(memoryview(self.read(start, start + size)).cast("Q"))

    def read_c_library_symbols(self):
        """Whether the C library's separate debugging symbols were found, by its
        build ID, and read: gdb is told at its start to read none but the
        program's."""
        for objfile in gdb.objfiles():
            name, build_id = os.path.basename(objfile.filename), objfile.build_id
            if not name.startswith("libc.so") or not build_id:
                continue
            for folder in filter(None, self.debug_folders.split(os.pathsep)):
                path = os.path.join(folder, ".build-id", build_id[:2], f"{build_id[2:]}.debug")
                if os.path.exists(path):
                    try:
                        objfile.add_separate_debug_file(path)
                    except gdb.error:
                        continue
                    return True
        return False

    def read(self, start, end):
        """The program's memory from start to end, as bytes, in one read. Memory
        that cannot be read raises gdb.MemoryError, a gdb.error."""
        return bytes(gdb.selected_inferior().read_memory(start, end - start))


def main_arena_bins():
    """(the address, the size) of glibc's main_arena.fastbinsY, or 0 where its
    debugging symbols are not read."""
    try:
        bins = gdb.parse_and_eval("main_arena.fastbinsY")
    except gdb.error:
        return 0
    return int(bins.address), bins.type.sizeof
