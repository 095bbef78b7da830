# Build conventions shared by every folder of the project.

# The layers, lowest first: every library includes and links only the ones
# before it, but for the exceptions named below. The settings and dialogs of
# the application sit below the jobs and the main window, which read the
# settings and open those windows; the application itself is the top. The
# tests mirror the same folders and keep the same order. script/check-layers
# holds the sources to these lists, and script/test runs it before building.
set(PELMORA_LAYERS
  platform
  platform/gui
  platform/net
  platform/formats
  io
  archive/entries
  archive/engine
  app/settings
  app/dialogs
  jobs
  mainwindow
  app)

# Includes against the order, as "folder:header"; a folder's exception holds
# for its tests too. An entry and the archive object share one record,
# ZipArchiveData, which every entry holds and reads and the engine fills:
# archive/entries includes that one header of the engine, and the two
# libraries link each other for it (CMake accepts the cycle between static
# libraries). An entry comes only from an archive, so the entries' tests of
# peers' archives open them with the engine.
#
# tests/support, what the tests of every folder share (temporary folders,
# file and shell helpers, the shell's fixture), belongs to no layer; each of
# its headers includes only what the tests that use it may include.
set(PELMORA_LAYER_EXCEPTIONS
  archive/entries:archive/engine/ZipArchiveData.h
  tests/archive/entries:archive/engine/ZipArchive.h)

# Qt is included by platform/gui and platform/formats and, outside platform/,
# only by these files of the GUI layers, for what they hold of Qt's own: the
# job list's guarded pointer to its window, the event pump that runs Qt's
# events while a request waits, a folder's address percent-encoded for the
# browser, the SHA-256 that names a publication's folder, the thumbnail tiles
# kept as packed Qt images, and the application's name and version given to
# Qt. io/ and archive/ never include
# Qt, nor do their tests.
set(PELMORA_QT_OUTSIDE_PLATFORM
  jobs/MainJobList.cpp
  jobs/NetworkEventPump.cpp
  jobs/OutputStep.cpp
  jobs/PageFolders.cpp
  jobs/ThumbStrip.h
  app/Startup.cpp)

# Folders that need Qt; they are left out when PELMORA_GUI is off.
set(PELMORA_QT_FOLDERS platform/gui platform/net platform/formats jobs mainwindow app/settings app/dialogs app resources)

# Adds the listed folders, leaving out the Qt ones when PELMORA_GUI is off.
function(pelmora_add_subdirectories)
  foreach(dir IN LISTS ARGN)
    if(PELMORA_GUI OR NOT dir IN_LIST PELMORA_QT_FOLDERS)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()

# Every target of the project builds without a warning under gcc and clang,
# and script/test keeps it so: it configures with CMake's own
# CMAKE_COMPILE_WARNING_AS_ERROR=ON. Other builds leave warnings warnings, so
# that a newer compiler's new diagnostic, or a known false positive of one
# optimisation level, never stops a build a user or packager makes.
set(PELMORA_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
    -Wold-style-cast -Wcast-align -Woverloaded-virtual -Wconversion
    -Wsign-conversion -Wformat=2 -Wimplicit-fallthrough
    # GCC 12 inlines std::string's operator+ (a literal plus a temporary
    # string) at -O3 and then warns that its own memcpy may overlap, a
    # false positive of that release (GCC bug 105651) in every such join.
    # A Release build without this option fails with warnings as errors in
    # platform/net/HeaderFields.cpp, archive/entries/ZipEntryExtract.cpp,
    # jobs/ImageDownloader.cpp, jobs/OutputStep.cpp and jobs/Utilities.cpp,
    # and in tests and benchmarks of several folders; since any new join
    # may meet it, it holds for every target rather than for a list of files.
    $<$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>>:-Wno-restrict>)

if(PELMORA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# Every library the fuzz targets reach is built with coverage for libFuzzer.
if(PELMORA_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# pelmora_library(<target> SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# One library per folder; its headers are included by path from the project root
# ("io/FileReader.h"), so a reader sees where a thing lives.
function(pelmora_library target)
  cmake_parse_arguments(L "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${target} STATIC ${L_SOURCES})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${target} PRIVATE ${PELMORA_WARNINGS})
  target_link_libraries(${target} PUBLIC ${L_PUBLIC_LIBS} PRIVATE ${L_PRIVATE_LIBS})
endfunction()

# pelmora_test(<target> SOURCES ... LIBS ...)
# A GoogleTest executable whose cases are registered with CTest one by one.
# Tests find the project's own files (the shipped resources, the fixture
# server) and the shared test data through these definitions.
function(pelmora_test target)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${T_SOURCES})
  target_compile_options(${target} PRIVATE ${PELMORA_WARNINGS} -Wno-conversion -Wno-sign-conversion)
  target_compile_definitions(${target} PRIVATE
    PELMORA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    PELMORA_SHARED_DATA_DIR="${PROJECT_SOURCE_DIR}/../shared/data")
  target_link_libraries(${target} PRIVATE ${T_LIBS} pelmora_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${target}
    DISCOVERY_TIMEOUT 120
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endfunction()
