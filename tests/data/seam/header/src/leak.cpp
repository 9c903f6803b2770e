// A module above the seam that reaches the system directly.
#include <string>
#include <unistd.h>
