#pragma once
// Windows: the exit status of _pclose() and system() is the program's exit code itself.
#define WIFEXITED(status) ((status) != -1)
#define WEXITSTATUS(status) (status)
