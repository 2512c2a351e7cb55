# `cpack` in a Release tree makes zkvlogreader_<version>_<arch>.deb of what
# `cmake --install` installs. The libraries it needs are found by dpkg-shlibdeps
# (Debian's dpkg-dev); the Qt platform plugins are loaded at run time, so no
# linked library names them and the window needs them named here.
if(UNIX AND NOT APPLE)
    set(CPACK_GENERATOR DEB)
endif()
set(CPACK_PACKAGE_NAME zkvlogreader)
set(CPACK_PACKAGE_VENDOR "ZKV Log Reader developers")
if(NOT CPACK_PACKAGE_CONTACT)
    set(CPACK_PACKAGE_CONTACT "ZKV Log Reader developers")
endif()
set(CPACK_PACKAGE_DESCRIPTION "usage reports from the logs of a ZKV license server
Reads one log of a ZKV license server (a report log or an ISV debug log),
extracts the license events, computes usage per product and per user, and
writes plain-text and CSV reports into a folder: from a Qt window,
zkvlogreader, or from the command line, zkvlogreader-cli.")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(ZKV_BUILD_GUI)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS qt6-qpa-plugins)
    # Opens the written folder and the README.
    set(CPACK_DEBIAN_PACKAGE_RECOMMENDS xdg-utils)
endif()

include(CPack)
