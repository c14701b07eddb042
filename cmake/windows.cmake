# The Windows build: the core library of every source that needs none of the third-party C
# libraries Debian has no mingw-w64 build of (libcurl, libsodium, brotli, ICU, libserialport,
# gdk-pixbuf), and the tests of exactly that code, run under Wine. Included from the top-level
# CMakeLists.txt with CORE_SOURCES (posix/ already left out) and EMBEDDED_SOURCES set.

# Left out: the hosts and main, the sources that need one of those libraries, and the sources
# whose code reaches them. README.md ("The Windows build") says why each is left out.
set(WINDOWS_LEFT_OUT
    # The web-view hosts and the program's entry: GTK and WebKitGTK; both hosts decode images
    # with gdk-pixbuf.
    "/src/main\\.cpp$" "/src/shell/gtk/" "/src/shell/headless/" "/src/shell/pixbuf/"
    # ICU: Unicode properties of the debug text form and of the printer lists' log form.
    "/src/common/debug_text\\.cpp$" "/src/printing/name_list_form\\.cpp$"
    # brotli: the embedded page's decoder.
    "/src/config/asset_table\\.cpp$"
    # libsodium: the page-call router's per-run key, minisign verification.
    "/src/shell/page_call\\.cpp$" "/src/shell/updater/minisign\\.cpp$"
    # libcurl: URL parsing and the HTTPS client.
    "/src/shell/url\\.cpp$" "/src/shell/runtime/http_io\\.cpp$"
    # Reaching the above: the shell's application (router, backend), its windows, modules,
    # runtime and updater; URL patterns and origins (URL parsing); versions and the release
    # manifest (debug text); the default icon (PNG decoding), the context and capability table
    # built from them; and everything that runs through the application handle.
    "/src/shell/app\\.cpp$" "/src/shell/ipc\\.cpp$" "/src/shell/origin\\.cpp$"
    "/src/shell/url_pattern\\.cpp$" "/src/shell/admission\\.cpp$" "/src/shell/semver\\.cpp$"
    "/src/shell/runtime/runtime\\.cpp$"
    "/src/shell/modules/(app|builtin|event|path|resources|webview|window)_module(s)?\\.cpp$"
    "/src/shell/updater/(download|release_manifest|update_signature|updater)\\.cpp$"
    "/src/config/(default_icon|app_context|capability_table)\\.cpp$"
    "/src/bridge/(main_window|dispatcher)\\.cpp$"
    "/src/startup/run\\.cpp$"
    "/src/printing/(printer_list|printer_choice|print_job)\\.cpp$"
    "/src/update/(update_apply|update_check|update_commands|update_thread|watchdog)\\.cpp$")
list(JOIN WINDOWS_LEFT_OUT "|" windows_left_out_regex)
list(FILTER CORE_SOURCES EXCLUDE REGEX "${windows_left_out_regex}")

add_library(nuvro_core STATIC ${CORE_SOURCES} ${EMBEDDED_SOURCES})
target_include_directories(nuvro_core PUBLIC src)
# nlohmann/json is header-only: a folder that holds its headers alone, never the rest of the
# build machine's /usr/include.
set(NLOHMANN_INCLUDE_DIR "${PROJECT_BINARY_DIR}/third_party/include")
file(MAKE_DIRECTORY "${NLOHMANN_INCLUDE_DIR}")
file(CREATE_LINK /usr/include/nlohmann "${NLOHMANN_INCLUDE_DIR}/nlohmann" SYMBOLIC)
target_include_directories(nuvro_core SYSTEM PUBLIC "${NLOHMANN_INCLUDE_DIR}")
# <windows.h> without its rarely used parts and without the min and max macros.
target_compile_definitions(nuvro_core PUBLIC WIN32_LEAN_AND_MEAN NOMINMAX)
# shell32 (known folders), ole32 (their buffers), uuid (the folder ids), advapi32 (file rights).
target_link_libraries(nuvro_core PUBLIC Threads::Threads shell32 ole32 uuid advapi32 user32)
# setupapi and cfgmgr32: the serial port list's devices.
target_link_libraries(nuvro_core PUBLIC setupapi cfgmgr32)

include(CTest)
if(NOT BUILD_TESTING)
  return()
endif()

# GoogleTest, built from Debian's sources with the cross compiler.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest "${PROJECT_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
include(GoogleTest)

# The existing unit tests whose code is in the Windows core, and the Windows-only ones.
set(WINDOWS_UNIT_TESTS)
foreach(t IN ITEMS
    bridge/page_log common/base64 common/command_line common/text_decoding common/text
    config/manifests platform/env platform/system_error printing/powershell_runner
    printing/spooler_transport shell/event_bus shell/path_ops shell/updater/rfc3339
    shell/wildcard_pattern startup/webview_env update/update_status)
  list(APPEND WINDOWS_UNIT_TESTS "${PROJECT_SOURCE_DIR}/tests/unit/${t}_test.cpp")
endforeach()
file(GLOB WINDOWS_ONLY_TESTS CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tests/windows/*.cpp")
file(GLOB WINDOWS_TEST_SUPPORT CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tests/windows/support/*.cpp")
if(NOT WINDOWS_UNIT_TESTS AND NOT WINDOWS_ONLY_TESTS)
  return()
endif()
add_executable(nuvro_windows_unit_tests ${WINDOWS_UNIT_TESTS} ${WINDOWS_ONLY_TESTS}
               ${WINDOWS_TEST_SUPPORT})
target_link_libraries(nuvro_windows_unit_tests PRIVATE nuvro_core GTest::gtest GTest::gmock
                      GTest::gtest_main)
target_include_directories(nuvro_windows_unit_tests PRIVATE "${PROJECT_SOURCE_DIR}/tests"
                           "${PROJECT_SOURCE_DIR}/tests/unit" "${PROJECT_SOURCE_DIR}/tests/windows")
target_compile_definitions(nuvro_windows_unit_tests PRIVATE
  NUVRO_SOURCE_DIR="${PROJECT_SOURCE_DIR}" NUVRO_BINARY_DIR="${PROJECT_BINARY_DIR}")
# Tests of those files that hold only where they were written: POSIX's own error wording, the
# XDG and TMPDIR fall-backs of the POSIX layer, a byte that no UTF-16 value can hold, and paths
# joined with slashes. tests/windows holds their Windows counterparts.
set(POSIX_ONLY_CASES
    "SystemErrorText.SystemTextWithTheNumber"
    "SetEnv.RefusedNameGivesTheSystemText"
    "SetEnv.RefusesAValueWithANulRatherThanSettingPartOfIt"
    "Cases/LocalAppData.PicksTheBaseFolder/*Xdg*"
    "Cases/LocalAppData.PicksTheBaseFolder/HomeWithSlash"
    "Cases/BrowserArguments.AreAlwaysWritten/NotValidUtf8CountsAsEmpty"
    "WebviewEnvironment.DataFolderMadeBelowTheBaseFolder"
    "WebviewEnvironment.BaseEndingWithSeparatorGivesNoDoubledOne"
    "WebviewEnvironment.EmptyBaseGivesARelativeFolderBelowTheCurrentOne"
    "WebviewEnvironment.FileInTheWayStillNamesThePath"
    "PrintFilePath.ProcessIdInTheTemporaryFolder")
list(JOIN POSIX_ONLY_CASES ":" posix_only_filter)
# The first start under Wine makes the prefix, which takes seconds.
# The serial tests run only through their driver, which gives them their ports (below).
gtest_discover_tests(nuvro_windows_unit_tests DISCOVERY_TIMEOUT 120 DISCOVERY_MODE PRE_TEST
                     TEST_FILTER "-${posix_only_filter}:WineSerial.*"
                     PROPERTIES LABELS unit TIMEOUT 300)

# A program in PowerShell's place, built beside the test program, where the tests find it.
add_executable(nuvro_windows_fake_powershell
               "${PROJECT_SOURCE_DIR}/tests/windows/fake_powershell/fake_powershell.cpp")
target_compile_definitions(nuvro_windows_fake_powershell PRIVATE WIN32_LEAN_AND_MEAN NOMINMAX)
target_link_libraries(nuvro_windows_fake_powershell PRIVATE shell32)
add_dependencies(nuvro_windows_unit_tests nuvro_windows_fake_powershell)

# The serial transport against a pair of socat pseudo-terminals that the driver gives Wine as
# COM ports.
add_test(NAME windows.serial_port_pair
         COMMAND sh "${PROJECT_SOURCE_DIR}/tests/windows/serial_under_wine.sh"
                 ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:nuvro_windows_unit_tests>)
set_tests_properties(windows.serial_port_pair PROPERTIES LABELS integration TIMEOUT 300)
