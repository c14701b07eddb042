# The Windows build: the core library, the headless host and their tests, run under Wine.
# Included from the top-level CMakeLists.txt with CORE_SOURCES (posix/ already left out) and
# EMBEDDED_SOURCES set.

# The third-party C libraries, which Debian has no mingw-w64 build of, cross-built from Debian's
# sources by scripts/windows-deps.sh.
set(NUVRO_WINDOWS_DEPS "${PROJECT_SOURCE_DIR}/build/windows-deps/prefix" CACHE PATH
    "Where scripts/windows-deps.sh installed the Windows builds of the third-party libraries")
if(NOT EXISTS "${NUVRO_WINDOWS_DEPS}/include/sodium.h")
  message(FATAL_ERROR "No Windows libraries in ${NUVRO_WINDOWS_DEPS}: run scripts/windows-deps.sh")
endif()
list(APPEND CMAKE_FIND_ROOT_PATH "${NUVRO_WINDOWS_DEPS}")
find_package(CURL CONFIG REQUIRED PATHS "${NUVRO_WINDOWS_DEPS}/lib/cmake/CURL" NO_DEFAULT_PATH)
add_library(nuvro_windows_deps INTERFACE)
target_include_directories(nuvro_windows_deps SYSTEM INTERFACE "${NUVRO_WINDOWS_DEPS}/include")
# Static libraries: their headers must not ask for DLL imports.
target_compile_definitions(nuvro_windows_deps INTERFACE SODIUM_STATIC U_STATIC_IMPLEMENTATION)
target_link_libraries(nuvro_windows_deps INTERFACE CURL::libcurl
  "${NUVRO_WINDOWS_DEPS}/lib/libsodium.a"
  "${NUVRO_WINDOWS_DEPS}/lib/libbrotlidec-static.a"
  "${NUVRO_WINDOWS_DEPS}/lib/libbrotlicommon-static.a"
  "${NUVRO_WINDOWS_DEPS}/lib/libicuuc.a")

# Left out: the GTK host (GTK and WebKitGTK; the WebView2 SDK is not available on this platform)
# and the program's entry, which starts it. The headless host decodes images with WIC (wic/).
list(FILTER CORE_SOURCES EXCLUDE REGEX "/src/main\\.cpp$|/src/shell/gtk/|/src/shell/headless/|/src/shell/pixbuf/|/src/shell/wic/")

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
target_link_libraries(nuvro_core PUBLIC nuvro_windows_deps Threads::Threads shell32 ole32 uuid
                      advapi32 user32)
# setupapi and cfgmgr32: the serial port list's devices.
target_link_libraries(nuvro_core PUBLIC setupapi cfgmgr32)

# The headless host for tests, as on POSIX; its images go through WIC.
file(GLOB HEADLESS_HOST_SOURCES CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/src/shell/headless/*.cpp"
     "${PROJECT_SOURCE_DIR}/src/shell/wic/*.cpp")
add_library(nuvro_headless_host OBJECT ${HEADLESS_HOST_SOURCES})
target_link_libraries(nuvro_headless_host PUBLIC nuvro_core windowscodecs)

include(CTest)
if(NOT BUILD_TESTING)
  return()
endif()

# GoogleTest, built from Debian's sources with the cross compiler.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest "${PROJECT_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
include(GoogleTest)

# Every unit test, and the Windows-only ones.
file(GLOB_RECURSE WINDOWS_UNIT_TESTS CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tests/unit/*_test.cpp")
# Files of cases that hold only on POSIX: resource limits, sessions, FIFOs, symbolic links and
# owners, file modes, thread attributes. tests/windows covers their facilities.
list(FILTER WINDOWS_UNIT_TESTS EXCLUDE REGEX "_posix_test\\.cpp$")
file(GLOB WINDOWS_ONLY_TESTS CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tests/windows/*.cpp")
file(GLOB WINDOWS_TEST_SUPPORT CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tests/windows/support/*.cpp")
# A test program: its sources with the Windows test support, on the headless host, beside the
# fake PowerShell that the tests put where the till looks for PowerShell.
function(nuvro_windows_test_program name)
  add_executable(${name} ${ARGN} ${WINDOWS_TEST_SUPPORT} $<TARGET_OBJECTS:nuvro_headless_host>)
  target_link_libraries(${name} PRIVATE nuvro_headless_host GTest::gtest GTest::gmock
                        GTest::gtest_main ws2_32)
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/tests"
                             "${PROJECT_SOURCE_DIR}/tests/unit" "${PROJECT_SOURCE_DIR}/tests/windows")
  add_dependencies(${name} nuvro_windows_fake_powershell)
endfunction()

nuvro_windows_test_program(nuvro_windows_unit_tests ${WINDOWS_UNIT_TESTS} ${WINDOWS_ONLY_TESTS})
target_compile_definitions(nuvro_windows_unit_tests PRIVATE
  NUVRO_SOURCE_DIR="${PROJECT_SOURCE_DIR}" NUVRO_BINARY_DIR="${PROJECT_BINARY_DIR}")
# The signing tests run the build machine's minisign, which Wine starts as a Unix program.
find_program(MINISIGN_EXE minisign REQUIRED)
set_source_files_properties("${PROJECT_SOURCE_DIR}/tests/windows/support/test_env_win32.cpp"
                            PROPERTIES COMPILE_DEFINITIONS "NUVRO_MINISIGN=\"${MINISIGN_EXE}\"")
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
    "PrintFilePath.ProcessIdInTheTemporaryFolder"
    # The XDG rules of the POSIX known folders, which the tests steer through the environment;
    # the Windows known folders are the profile's own (tests/windows).
    "Cases/KnownFolders.FollowTheXdgRules/*" "PathModule.KnownFolders" "Launch.*"
    # Paths joined with a slash, where Windows puts a backslash.
    "Cases/PathJoin.PutsOneSeparatorBetween/Plain" "Cases/PathJoin.PutsOneSeparatorBetween/EmptyPart"
    # Two handles that append to one file can write over each other under Wine, where Windows
    # appends atomically (tests/windows holds the case for Windows and skips it under Wine).
    "LogWriter.TwoThreadsAtOnceLoseNoText"
    # The build's own target and executable folder, as POSIX names them.
    "UpdateTargetTest.KeysNameTheInstallerKindOnlyWhenItIsKnown"
    "UpdaterCreateTest.FailsWithoutEndpointsAndKeepsTheExecutablesFolder")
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

# The serial transport against a pair of socat pseudo-terminals that the driver gives Wine as
# COM ports.
add_test(NAME windows.serial_port_pair
         COMMAND sh "${PROJECT_SOURCE_DIR}/tests/windows/serial_under_wine.sh"
                 ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:nuvro_windows_unit_tests>)
set_tests_properties(windows.serial_port_pair PROPERTIES LABELS integration TIMEOUT 300)

# The updater against a real HTTPS update service, in the private network and mount namespace
# of scripts/e2e-netns.sh (root only; skipped otherwise), as on POSIX. The service is
# cpp-httplib on OpenSSL, which scripts/windows-deps.sh builds for the tests alone.
file(GLOB WINDOWS_UPDATE_SERVICE_TESTS CONFIGURE_DEPENDS
     "${PROJECT_SOURCE_DIR}/tests/integration/update_service/*.cpp")
list(FILTER WINDOWS_UPDATE_SERVICE_TESTS EXCLUDE REGEX "_posix\\.cpp$")
nuvro_windows_test_program(nuvro_windows_update_service_tests ${WINDOWS_UPDATE_SERVICE_TESTS})
target_compile_definitions(nuvro_windows_update_service_tests PRIVATE CPPHTTPLIB_OPENSSL_SUPPORT)
target_link_libraries(nuvro_windows_update_service_tests PRIVATE
  "${NUVRO_WINDOWS_DEPS}/lib/libssl.a" "${NUVRO_WINDOWS_DEPS}/lib/libcrypto.a" crypt32 gdi32 psapi)
target_include_directories(nuvro_windows_update_service_tests PRIVATE
  "${PROJECT_SOURCE_DIR}/tests/integration/update_service")
# Cases that cannot hold under Wine: its Schannel takes any server certificate (it leaves the
# check that libcurl asks of it undone), so an untrusted service is asked like a trusted one.
set(WINE_ONLY_FAILS_UPDATE_SERVICE "UpdateExchangeTest.AServiceWithAnUntrustedCertificateIsNeverAsked")
list(JOIN WINE_ONLY_FAILS_UPDATE_SERVICE ":" update_service_filter)
# A Wine prefix of its own: the namespace's processes must meet a Wine server of the namespace,
# never one that the other tests' programs started outside it (it would know them by process
# ids of another namespace). The suites that wait about a minute for the network's own bounds
# (*WaitTest) run as tests of their own, each with its own prefix, side by side, as on POSIX.
list(GET CMAKE_CROSSCOMPILING_EMULATOR 0 wine_run)
add_test(NAME windows.update_service
         COMMAND "${PROJECT_SOURCE_DIR}/scripts/e2e-netns.sh" "${wine_run}"
                 "${PROJECT_BINARY_DIR}/wine-prefix-update-service"
                 $<TARGET_FILE:nuvro_windows_update_service_tests>
                 "--gtest_filter=-${update_service_filter}:*WaitTest.*")
set(windows_update_service_tests windows.update_service)
foreach(suite IN ITEMS UpdateExchangeWaitTest UpdateApplyWaitTest UpdateApplyHeadWaitTest
                      UpdateApplyInterimWaitTest)
  add_test(NAME windows.update_service.${suite}
           COMMAND "${PROJECT_SOURCE_DIR}/scripts/e2e-netns.sh" "${wine_run}"
                   "${PROJECT_BINARY_DIR}/wine-prefix-update-service-${suite}"
                   $<TARGET_FILE:nuvro_windows_update_service_tests> "--gtest_filter=${suite}.*")
  list(APPEND windows_update_service_tests windows.update_service.${suite})
endforeach()
set_tests_properties(${windows_update_service_tests} PROPERTIES LABELS integration
                     SKIP_RETURN_CODE 77 TIMEOUT 300)

# The integration tests whose fixtures both systems have: raw_print with our fake in
# PowerShell's place, found through SystemRoot as on POSIX.
set(WINDOWS_INTEGRATION_TESTS "${PROJECT_SOURCE_DIR}/tests/integration/raw_print_test.cpp")
nuvro_windows_test_program(nuvro_windows_integration_tests ${WINDOWS_INTEGRATION_TESTS})
target_compile_definitions(nuvro_windows_integration_tests PRIVATE
  NUVRO_FAKE_POWERSHELL="$<TARGET_FILE:nuvro_windows_fake_powershell>")
# Cases that hold only on POSIX: with SystemRoot and PATH pointing nowhere, Windows still finds
# a PowerShell in the system folder (Wine has a stub there); a link planted at the job file's
# path is a POSIX attack (the Windows job file is made with CREATE_ALWAYS in the user's own
# temporary folder).
set(POSIX_ONLY_INTEGRATION_CASES
    "RawPrint.PowerShellThatCannotStartIsLoggedAndTheFileRemoved"
    "RawPrint.ALinkPlantedAtThePathIsRefused")
list(JOIN POSIX_ONLY_INTEGRATION_CASES ":" posix_only_integration_filter)
gtest_discover_tests(nuvro_windows_integration_tests DISCOVERY_TIMEOUT 120
                     DISCOVERY_MODE PRE_TEST TEST_FILTER "-${posix_only_integration_filter}"
                     PROPERTIES LABELS integration TIMEOUT 300)
