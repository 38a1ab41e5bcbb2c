# What `cmake --install` puts where: programs in bin, our libraries beside each other in lib
# (programs find them through $ORIGIN/../lib), the public C headers in include, and Lumetra's
# desktop entries and icon where desktops look for them.
include(GNUInstallDirs)

set(VEXA_PROGRAMS Lumetra vexa xvcd mksetup In RegRun)
foreach(program ${VEXA_PROGRAMS})
    if(TARGET ${program})
        install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    endif()
endforeach()

install(DIRECTORY ${CMAKE_BINARY_DIR}/lib/ DESTINATION lib
        FILES_MATCHING PATTERN "*.so" PATTERN "*.so.*" PATTERN static EXCLUDE)

foreach(header_dir engine/include/xv decoder/include/xvwave mastering/include/xvmas
                   services/include/hlvacc controls/include/hlvcontrols)
    if(EXISTS ${CMAKE_SOURCE_DIR}/${header_dir})
        install(DIRECTORY ${CMAKE_SOURCE_DIR}/${header_dir} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
                FILES_MATCHING PATTERN "*.h")
    endif()
endforeach()

install(FILES player/desktop/lumetra.desktop player/desktop/lumetra-playlist.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES player/skin/images/lumetra.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
