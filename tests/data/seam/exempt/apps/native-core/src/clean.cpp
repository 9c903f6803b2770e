// Names that only look like system calls.
#include <filesystem>

void f() { json::write(1); std::filesystem::rename("a", "b"); }
