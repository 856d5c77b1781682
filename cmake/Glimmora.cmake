# One static library per source folder. Sources are picked up from the folder
# itself so that adding a file never means editing a shared list.

include(CheckLinkerFlag)

# Precompiled headers: the Qt and standard headers nearly every file
# includes, parsed once per library and once per folder of tests instead of
# once per file. GCC refuses a precompiled header made with other
# definitions, so each library precompiles its own and the tests of one
# folder share one made with their common flags. The compiler cache keeps
# them (and what is compiled against them) across checkouts as long as it
# runs with the sloppiness set in the top-level CMakeLists.txt.
option(GLIMMORA_USE_PCH "Precompile the common Qt and standard headers" ON)
set(GLIMMORA_PCH_HEADERS
    <algorithm> <cmath> <functional> <memory> <optional> <utility>
    <QByteArray> <QColor> <QCoreApplication> <QDir> <QFile> <QFileInfo> <QHash>
    <QImage> <QJsonArray> <QJsonDocument> <QJsonObject> <QList> <QObject>
    <QPainter> <QPointer> <QRect> <QString> <QStringList> <QTimer> <QVariant>
    <QWidget>)
set(GLIMMORA_TEST_PCH_HEADERS ${GLIMMORA_PCH_HEADERS}
    <QApplication> <QSignalSpy> <QTemporaryDir> <QTest>)

# Files that include GLib must see it before any Qt header (GLib names
# struct members `signals`, a Qt keyword), so they do without the
# precompiled headers.
function(glimmora_skip_pch_for_glib)
    foreach(source IN LISTS ARGN)
        file(STRINGS ${source} glib_includes REGEX "^[ \t]*#[ \t]*include[ \t]*<(gio|glib)")
        if(glib_includes)
            set_source_files_properties(${source} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
        endif()
    endforeach()
endfunction()

# glimmora_reuse_pch(<target>): gives a target of several files of its own
# the precompiled headers; one file would only pay for building them.
function(glimmora_reuse_pch target)
    if(NOT GLIMMORA_USE_PCH)
        return()
    endif()
    get_target_property(sources ${target} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.cpp$")
    list(LENGTH sources count)
    if(count GREATER 2)
        target_precompile_headers(${target} PRIVATE ${GLIMMORA_PCH_HEADERS})
        get_target_property(dir ${target} SOURCE_DIR)
        list(TRANSFORM sources PREPEND ${dir}/ REGEX "^[^/]")
        glimmora_skip_pch_for_glib(${sources})
    endif()
endfunction()

# A faster linker than the default one where the compiler can use it: the
# test programs are linked one by one, and ld.bfd spends most of that time
# reading Qt's symbol tables.
if(NOT DEFINED GLIMMORA_LINKER)
    set(GLIMMORA_LINKER "")
    foreach(candidate gold lld)
        check_linker_flag(CXX -fuse-ld=${candidate} GLIMMORA_HAS_LD_${candidate})
        if(GLIMMORA_HAS_LD_${candidate})
            set(GLIMMORA_LINKER ${candidate})
            break()
        endif()
    endforeach()
    set(GLIMMORA_LINKER ${GLIMMORA_LINKER} CACHE STRING "Linker passed as -fuse-ld= (empty: the compiler's default)")
endif()
if(GLIMMORA_LINKER)
    add_link_options(-fuse-ld=${GLIMMORA_LINKER})
endif()

# glimmora_library(<name> [EXCLUDE file...] [PUBLIC lib...] [PRIVATE lib...])
# Builds glimmora_<name> from the .cpp/.h files of the current folder.
#   PUBLIC   what the folder's shipped headers include: users of the library
#            compile against it too.
#   PRIVATE  what only its .cpp files (and _p.h headers) include.
#   LIBS     the same as PUBLIC.
# Every library links Qt Core, Gui and Widgets and sees the whole src tree.
function(glimmora_library name)
    cmake_parse_arguments(ARG "" "" "EXCLUDE;LIBS;PUBLIC;PRIVATE" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS
        ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp
        ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    foreach(skip IN LISTS ARG_EXCLUDE)
        list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${skip})
    endforeach()
    set(target glimmora_${name})
    list(FILTER sources INCLUDE REGEX "\\.cpp$")
    if(sources)
        file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
        add_library(${target} STATIC ${sources} ${headers})
        target_link_libraries(${target} PUBLIC ${ARG_LIBS} ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
        glimmora_reuse_pch(${target})
        set(scope PUBLIC)
    else()
        add_library(${target} INTERFACE)
        target_link_libraries(${target} INTERFACE ${ARG_LIBS} ${ARG_PUBLIC} ${ARG_PRIVATE})
        set(scope INTERFACE)
    endif()
    target_include_directories(${target} ${scope} ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${target} ${scope} Qt6::Core Qt6::Gui Qt6::Widgets)
    file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
    set_property(GLOBAL APPEND PROPERTY GLIMMORA_LIBRARY_FOLDERS "${folder}=${target}")
    set_property(GLOBAL APPEND PROPERTY GLIMMORA_INCLUDE_CHECKED ${target})
endfunction()

# glimmora_tests([LIBS lib...] [SPLIT test...])
# Every tst_<x>.cpp of the current folder becomes one QtTest program and one
# CTest test named <folder>.<x>. GUI tests run on the offscreen platform.
# A test named in SPLIT runs as one CTest test per test function,
# <folder>.<x>.<function>, so that its slow functions run side by side.
function(glimmora_tests)
    cmake_parse_arguments(ARG "" "" "LIBS;SPLIT" ${ARGN})
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp)
    file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
    string(REPLACE "/" "_" prefix "${folder}")
    set(environment
        "QT_QPA_PLATFORM=offscreen;QT_QUICK_BACKEND=software;QT_MEDIA_BACKEND=gstreamer;LC_ALL=C.UTF-8;GLIMMORA_SOURCE_DIR=${CMAKE_SOURCE_DIR}")

    # The folder's tests share one set of flags, so they share one
    # precompiled header, built by a carrier with exactly those flags.
    set(carrier glimmora_tests_${prefix}_pch)
    if(GLIMMORA_USE_PCH AND tests)
        add_library(${carrier} OBJECT ${CMAKE_SOURCE_DIR}/cmake/pch.cpp)
        glimmora_test_flags(${carrier})
        target_precompile_headers(${carrier} PRIVATE ${GLIMMORA_TEST_PCH_HEADERS})
    endif()

    foreach(test_source IN LISTS tests)
        get_filename_component(base ${test_source} NAME_WE)
        string(REGEX REPLACE "^tst_" "" short ${base})
        set(target tst_${prefix}_${short})
        add_executable(${target} ${test_source})
        glimmora_test_flags(${target})
        set_property(GLOBAL APPEND PROPERTY GLIMMORA_INCLUDE_CHECKED ${target})
        if(TARGET ${carrier})
            target_precompile_headers(${target} REUSE_FROM ${carrier})
            # A test's moc output is included by its source; the file moc
            # would compile besides is empty and needs no headers.
            set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/mocs_compilation.cpp
                PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
        endif()
        if(short IN_LIST ARG_SPLIT)
            glimmora_test_functions(${test_source} functions)
            foreach(function IN LISTS functions)
                add_test(NAME ${prefix}.${short}.${function} COMMAND ${target} ${function})
                set_tests_properties(${prefix}.${short}.${function} PROPERTIES
                    ENVIRONMENT "${environment}" TIMEOUT 300)
            endforeach()
        else()
            add_test(NAME ${prefix}.${short} COMMAND ${target})
            set_tests_properties(${prefix}.${short} PROPERTIES ENVIRONMENT "${environment}" TIMEOUT 300)
        endif()
    endforeach()
endfunction()

# What a test program and its folder's precompiled header carrier compile
# and link with; the two must match to the letter.
macro(glimmora_test_flags target)
    target_link_libraries(${target} PRIVATE glimmora_testsupport Qt6::Test ${ARG_LIBS})
    # Tests that start the real programs find them in the build tree.
    target_compile_definitions(${target} PRIVATE GLIMMORA_BUILD_DIR="${CMAKE_BINARY_DIR}")
endmacro()

# The test functions of a QtTest source: the slots after "private slots:"
# up to the next access specifier, without the fixture slots (initTestCase,
# cleanupTestCase, init, cleanup) and the data functions. The source is a
# configure dependency, so a new function gets its own test.
function(glimmora_test_functions source out)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
    file(STRINGS ${source} lines)
    set(in_slots FALSE)
    set(functions)
    foreach(line IN LISTS lines)
        if(line MATCHES "^[ \t]*(private|protected|public)[ \t]+(Q_SLOTS|slots)[ \t]*:")
            set(in_slots TRUE)
        elseif(line MATCHES "^[ \t]*(private|protected|public|signals|Q_SIGNALS)[ \t]*:")
            set(in_slots FALSE)
        elseif(in_slots AND line MATCHES "^[ \t]*void[ \t]+([A-Za-z_][A-Za-z0-9_]*)[ \t]*\\([ \t]*\\)")
            set(function ${CMAKE_MATCH_1})
            if(NOT function MATCHES "^(initTestCase|cleanupTestCase|init|cleanup)$|_data$")
                list(APPEND functions ${function})
            endif()
        endif()
    endforeach()
    if(NOT functions)
        message(FATAL_ERROR "${source}: no test functions found to split into tests")
    endif()
    set(${out} ${functions} PARENT_SCOPE)
endfunction()

# Every library and test program must link each library whose headers it
# includes, itself or through what it links; otherwise the omission shows
# only as an undefined reference in some program that links it. Run once
# after all folders are added; the message names the line to change.
function(glimmora_check_includes)
    get_property(folders GLOBAL PROPERTY GLIMMORA_LIBRARY_FOLDERS)
    get_property(checked GLOBAL PROPERTY GLIMMORA_INCLUDE_CHECKED)
    set(problems)
    foreach(target IN LISTS checked)
        glimmora_link_closure(${target} closure)
        get_target_property(dir ${target} SOURCE_DIR)
        get_target_property(sources ${target} SOURCES)
        foreach(source IN LISTS sources)
            if(NOT IS_ABSOLUTE ${source})
                set(source ${dir}/${source})
            endif()
            if(NOT source MATCHES "\\.(cpp|h)$" OR NOT EXISTS ${source})
                continue()
            endif()
            file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+/[^\"/]+\"")
            foreach(line IN LISTS includes)
                string(REGEX REPLACE "^[^\"]*\"(.*)/[^/]+\".*$" "\\1" included "${line}")
                foreach(entry IN LISTS folders)
                    string(REPLACE "=" ";" pair "${entry}")
                    list(GET pair 0 folder)
                    list(GET pair 1 library)
                    if(included STREQUAL folder AND NOT library IN_LIST closure)
                        file(RELATIVE_PATH where ${CMAKE_SOURCE_DIR} ${source})
                        file(RELATIVE_PATH list_file ${CMAKE_SOURCE_DIR} ${dir}/CMakeLists.txt)
                        list(APPEND problems
                            "${where} includes ${folder}/, but ${target} does not link ${library}: add it in ${list_file}")
                    endif()
                endforeach()
            endforeach()
        endforeach()
    endforeach()
    if(problems)
        list(REMOVE_DUPLICATES problems)
        list(JOIN problems "\n  " text)
        message(FATAL_ERROR "Libraries missing from a link list:\n  ${text}")
    endif()
endfunction()

# The glimmora_* libraries a target links, itself included, directly or
# through other libraries.
function(glimmora_link_closure target out)
    set(seen)
    set(queue ${target})
    while(queue)
        list(POP_FRONT queue current)
        if(current IN_LIST seen OR NOT TARGET ${current})
            continue()
        endif()
        list(APPEND seen ${current})
        get_target_property(type ${current} TYPE)
        get_target_property(links ${current} INTERFACE_LINK_LIBRARIES)
        if(NOT type STREQUAL "INTERFACE_LIBRARY")
            get_target_property(own ${current} LINK_LIBRARIES)
            list(APPEND links ${own})
        endif()
        foreach(link IN LISTS links)
            string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
            if(link MATCHES "^glimmora_")
                list(APPEND queue ${link})
            endif()
        endforeach()
    endwhile()
    set(${out} ${seen} PARENT_SCOPE)
endfunction()
