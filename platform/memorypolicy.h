#pragma once
// How the process's allocator treats memory that is freed.

namespace varnel::platform {

// Has freed memory (up to 256 MB) kept for the next request rather than given
// back to the system. Fresh pages are slow the first time they are touched,
// and long work frees and asks again for much the same: each file of a run
// over many files, each part of a large document a command makes.
void KeepFreedMemory();

}  // namespace varnel::platform
