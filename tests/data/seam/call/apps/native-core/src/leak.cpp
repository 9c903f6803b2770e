// A module above the seam that removes a file itself.
#include <string>

void drop(const std::string& path) { ::unlink(path.c_str()); }
