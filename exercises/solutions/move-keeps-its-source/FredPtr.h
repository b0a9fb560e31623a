#pragma once

class Fred;

// The sole owner of at most one Fred on the free store. Copying an owner copies
// the owned object, so two owners never share one. An empty owner holds null.
class FredPtr {
public:
    // Takes ownership of `owned`, which may be null.
    explicit FredPtr(Fred* owned) noexcept;
    // Deep copy: the new owner holds a copy of the source's object (or is
    // empty if the source is). Throws std::bad_alloc, leaking nothing.
    FredPtr(const FredPtr& source);
    // Takes the source's object, leaving the source empty.
    FredPtr(FredPtr&& source) noexcept;
    // Destroys the object held so far, then copies the source's. If the copy
    // throws, this owner is left empty.
    FredPtr& operator=(const FredPtr& source);
    ~FredPtr();

    // Destroys the object held so far and takes ownership of `replacement`
    // (which may be null). Passing the object already held changes nothing.
    FredPtr& reset(Fred* replacement) noexcept;
    // Hands the object back to the caller, who must delete it; the owner is
    // left empty.
    [[nodiscard]] Fred* release() noexcept;

    // Both require a non-empty owner; an empty one aborts the process.
    Fred* operator->() const;
    Fred& operator*() const;

private:
    void deleteOwned() noexcept;

    // Read by name by the gdb printers (tools/gdb/) and the recorder
    // (tools/recording/): rename it there too.
    Fred* m_ptr;
};
