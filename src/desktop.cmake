# The window shell (GTK 3, WebKitGTK 4.1) and the executable. Included by
# src/CMakeLists.txt when QUORVEL_BUILD_DESKTOP is on; the back end in
# desktop_lib never links GTK.
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKIT2GTK REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)

file(GLOB SHELL_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/shell/*.cpp)
add_executable(quorvel-apps ${SHELL_SOURCES})
target_compile_options(quorvel-apps PRIVATE ${QUORVEL_WARNINGS})
target_include_directories(quorvel-apps PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(quorvel-apps PRIVATE desktop_lib quorvel_web_assets quorvel_app_icon PkgConfig::GTK3 PkgConfig::WEBKIT2GTK PkgConfig::X11)
if(QUORVEL_DEV_SERVER)
  target_compile_definitions(quorvel-apps PRIVATE QUORVEL_DEV_SERVER)
endif()

# Development and test builds find the stand-in core where the shipped client
# keeps the real one. Runs on every build, so a removed link comes back.
add_custom_target(quorvel-apps-core ALL
  COMMAND ${CMAKE_COMMAND} -DCORE=$<TARGET_FILE:stand-in-core>
          -DLINK=$<TARGET_FILE_DIR:quorvel-apps>/windows-core/mihomo.exe
          -P ${CMAKE_SOURCE_DIR}/cmake/link_stand_in_core.cmake
  VERBATIM)
add_dependencies(quorvel-apps-core stand-in-core)
