"""What one way of assigning costs at the demo's `p = r;`, read from a recording:
the statements that do the work, what they print, and how many Freds are alive
before them and at most while they run."""

ASSIGNMENT = ["Fred::dtor ID=3", "Fred::copy ctor ID=4"]  # what the demo's p = r; prints


def assignment_cost(recorded, work=ASSIGNMENT):
    """The first run of steps that prints the lines of work, in any order (the
    demo's `p = r;` in one step or several), from the record's events in the order
    they came: {"codes", "printed", "before", "peak"}."""
    steps = recorded["steps"]
    first, last, printed = steps_printing(steps, work, recorded["program"])
    alive = sum(change(event) for step in steps[:first] for event in step["events"])
    before = peak = alive
    for event in (event for step in steps[first:last] for event in step["events"]):
        alive += change(event)
        peak = max(peak, alive)
    codes = [step.get("code") or "" for step in steps[first:last]]
    return {"codes": codes, "printed": printed, "before": before, "peak": peak}


def steps_printing(steps, work, program):
    """The first and one past the last step of the first run of steps that prints
    the lines of work, and what they print."""
    for first, step in enumerate(steps):
        printed, last = list(step["printed"]), first + 1
        while last < len(steps) and len(printed) < len(work):
            printed += steps[last]["printed"]
            last += 1
        if step["printed"] and sorted(printed) == sorted(work):
            return first, last, printed
    raise RuntimeError(f"{program}: nothing prints {work}")


def change(event):
    """What the event changes in the number of Freds alive."""
    return (event["event"] in ("made", "copied")) - (event["event"] == "destroyed")
