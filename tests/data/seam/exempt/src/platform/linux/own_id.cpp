/*
 * Returns the calling process's id, straight from the system's getpid.
 */
#include <unistd.h>

int own_id() { return ::getpid(); }
