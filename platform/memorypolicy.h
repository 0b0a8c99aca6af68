#pragma once
// How the process's allocator treats memory that is freed.

namespace varnel::platform {

// Has freed memory (up to 256 MB) kept for the next request rather than given
// back to the system. Fresh pages are slow the first time they are touched,
// and a run over many files frees and asks again for much the same with each
// file. (The window leaves the allocator as it is: there the kept memory would
// add to what an opened file costs.)
void KeepFreedMemory();

}  // namespace varnel::platform
