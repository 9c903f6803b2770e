# Puts a link to the stand-in core where the client looks for its core (the
# folder "windows-core" beside the executable), so that a build runs and its
# end-to-end test starts without a real core. Whatever else is there already,
# a real core most of all, is left alone; only a broken link is replaced.
# cmake -DCORE=<stand-in core> -DLINK=<folder of the executable>/windows-core/mihomo.exe -P link_stand_in_core.cmake
if(EXISTS "${LINK}")
  return()
endif()
if(IS_SYMLINK "${LINK}")
  file(REMOVE "${LINK}")
endif()
get_filename_component(folder "${LINK}" DIRECTORY)
file(MAKE_DIRECTORY "${folder}")
file(CREATE_LINK "${CORE}" "${LINK}" SYMBOLIC)
