# One static library per source folder. Sources are picked up from the folder
# itself so that adding a file never means editing a shared list.

include(CheckLinkerFlag)

# Unity builds: the files of a library are compiled a few at a time as one
# translation unit, so the headers they share are parsed and their templates
# instantiated once per batch instead of once per file; the test programs of
# a folder are built a few at a time into one executable the same way (see
# glimmora_tests). A small batch keeps an incremental rebuild after an edit
# short. A plain configure builds each file on its own, so the compilation
# database names every file and editing one file compiles that file only;
# scripts/run, scripts/test and CI configure with batches (glimmora_configure
# in scripts/common.sh). A build directory keeps the setting it was first
# configured with.
option(GLIMMORA_UNITY_BUILD "Compile the files of a target in batches" OFF)
set(GLIMMORA_UNITY_BATCH_SIZE 8 CACHE STRING "Most files in one batch of a unity build")

# Precompiled headers: the Qt and standard headers nearly every file
# includes, parsed once per library and once per folder of tests instead of
# once per file. GCC refuses a precompiled header made with other
# definitions, so each library precompiles its own and the tests of one
# folder share one made with their common flags. The compiler cache keeps
# them (and what is compiled against them) across checkouts as long as it
# runs with the sloppiness set in the top-level CMakeLists.txt.
# A batch of a unity build parses those headers once for several files
# already; loading a precompiled header then costs about as much as it saves,
# and building it costs more, so unity builds do without.
option(GLIMMORA_USE_PCH "Precompile the common Qt and standard headers (builds without unity batches)" ON)
if(GLIMMORA_USE_PCH AND NOT GLIMMORA_UNITY_BUILD)
    set(GLIMMORA_PCH ON)
else()
    set(GLIMMORA_PCH OFF)
endif()
set(GLIMMORA_PCH_HEADERS
    <algorithm> <cmath> <functional> <memory> <optional> <utility>
    <QByteArray> <QColor> <QCoreApplication> <QDir> <QFile> <QFileInfo> <QHash>
    <QImage> <QJsonArray> <QJsonDocument> <QJsonObject> <QList> <QObject>
    <QPainter> <QPointer> <QRect> <QString> <QStringList> <QTimer> <QVariant>
    <QWidget>)
set(GLIMMORA_TEST_PCH_HEADERS ${GLIMMORA_PCH_HEADERS}
    <QApplication> <QSignalSpy> <QTemporaryDir> <QTest>)
# C++ headers: a target that also compiles generated C protocol code must
# not get them for its C files.
foreach(list GLIMMORA_PCH_HEADERS GLIMMORA_TEST_PCH_HEADERS)
    list(TRANSFORM ${list} REPLACE "^<(.+)>$" "$<$<COMPILE_LANGUAGE:CXX>:<\\1$<ANGLE-R>>")
endforeach()

# glimmora_cpp_sources(<target> <out>): the target's .cpp files, full paths.
function(glimmora_cpp_sources target out)
    get_target_property(dir ${target} SOURCE_DIR)
    get_target_property(sources ${target} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.cpp$")
    list(TRANSFORM sources PREPEND ${dir}/ REGEX "^[^/]")
    set(${out} ${sources} PARENT_SCOPE)
endfunction()

# glimmora_glib_sources(<out> <file>...): those of the files that include
# GLib. They must see it before any Qt header (GLib names struct members
# `signals`, a Qt keyword), so they do without the precompiled headers and
# are compiled on their own in unity builds.
function(glimmora_glib_sources out)
    set(found)
    foreach(source IN LISTS ARGN)
        file(STRINGS ${source} glib_includes REGEX "^[ \t]*#[ \t]*include[ \t]*<(gio|glib)")
        if(glib_includes)
            list(APPEND found ${source})
        endif()
    endforeach()
    set(${out} ${found} PARENT_SCOPE)
endfunction()

# glimmora_defined_names(<file> <names> <includes>): the names a file
# defines or declares at file scope without qualification (functions,
# constants, types, aliases, macros, metatype declarations), and the project
# files it includes. The scan is by pattern and errs towards finding too
# many, which only costs some batching.
function(glimmora_defined_names file out_names out_includes)
    file(READ ${file} text)
    # Semicolons would split the matches into list items.
    string(REPLACE ";" "|" text "\n${text}")
    set(identifier "[A-Za-z_][A-Za-z0-9_]*")
    set(names)
    foreach(pattern
            "[A-Za-z_][^|=(\n]*[ *&](${identifier})\\("
            "(static|constexpr|const|inline|thread_local) [^=(|{\n]*[ *&](${identifier}) *[=[{|]"
            "(struct|class|enum class|enum|union) (${identifier})[^|A-Za-z0-9_]"
            "using (${identifier}) ="
            "#[ \t]*define (${identifier})"
            "typedef [^|\n]*[ *&](${identifier}) *\\|"
            "(Q_DECLARE_[A-Z_]+\\([^)\n]*\\))")
        string(REGEX MATCHALL "\n${pattern}" found "${text}")
        foreach(match IN LISTS found)
            string(REGEX MATCH "^\n${pattern}" match "${match}")
            # The name is the last group that matched.
            if(CMAKE_MATCH_2)
                list(APPEND names "${CMAKE_MATCH_2}")
            else()
                list(APPEND names "${CMAKE_MATCH_1}")
            endif()
        endforeach()
    endforeach()
    # A moc file included twice in one batch would define its class twice.
    string(REGEX MATCHALL "\n#[ \t]*include[ \t]*\"moc_[^\"\n]+\"" found "${text}")
    foreach(match IN LISTS found)
        string(REGEX REPLACE ".*\"(.*)\"$" "\\1" name "${match}")
        list(APPEND names ${name})
    endforeach()
    list(REMOVE_DUPLICATES names)
    string(REGEX MATCHALL "\n#[ \t]*include[ \t]*\"[^\"\n]+\\.h\"" found "${text}")
    get_filename_component(dir ${file} DIRECTORY)
    set(includes)
    foreach(match IN LISTS found)
        string(REGEX REPLACE ".*\"(.*)\"$" "\\1" included "${match}")
        foreach(candidate ${CMAKE_SOURCE_DIR}/src/${included} ${CMAKE_SOURCE_DIR}/tests/${included}
                ${dir}/${included})
            if(EXISTS ${candidate})
                list(APPEND includes ${candidate})
                break()
            endif()
        endforeach()
    endforeach()
    set(${out_names} ${names} PARENT_SCOPE)
    set(${out_includes} ${includes} PARENT_SCOPE)
endfunction()

# glimmora_header_names(<header> <out>): the names a project header brings
# into the files that include it, through the headers it includes too, each
# as <name>@<header that defines it>. Remembered for the whole configure run.
function(glimmora_header_names header out)
    get_property(known GLOBAL PROPERTY "GLIMMORA_NAMES_${header}" SET)
    if(NOT known)
        set_property(GLOBAL PROPERTY "GLIMMORA_NAMES_${header}" "")
        glimmora_defined_names(${header} names includes)
        list(TRANSFORM names APPEND "@${header}")
        foreach(included IN LISTS includes)
            glimmora_header_names(${included} more)
            list(APPEND names ${more})
        endforeach()
        list(REMOVE_DUPLICATES names)
        set_property(GLOBAL PROPERTY "GLIMMORA_NAMES_${header}" "${names}")
    endif()
    get_property(names GLOBAL PROPERTY "GLIMMORA_NAMES_${header}")
    set(${out} "${names}" PARENT_SCOPE)
endfunction()

# glimmora_batch_clash(<batch> <result>): whether the file described by
# local, seen and sources_of_seen (see glimmora_unity_batches) clashes with
# batch <batch>: one defines a file-local name the other defines as well or
# sees in a header it includes, or the two include two headers that define
# one name.
macro(glimmora_batch_clash batch result)
    set(${result} FALSE)
    foreach(name IN LISTS local)
        if(name IN_LIST batch_${batch}_local OR name IN_LIST batch_${batch}_seen)
            set(${result} TRUE)
            break()
        endif()
    endforeach()
    if(NOT ${result})
        foreach(name IN LISTS seen)
            if(name IN_LIST batch_${batch}_local)
                set(${result} TRUE)
                break()
            endif()
        endforeach()
    endif()
    if(NOT ${result})
        foreach(entry IN LISTS sources_of_seen)
            string(REGEX REPLACE "@.*$" "" name "${entry}")
            if(name IN_LIST batch_${batch}_seen AND NOT entry IN_LIST batch_${batch}_sources)
                set(${result} TRUE)
                break()
            endif()
        endforeach()
    endif()
endmacro()

# glimmora_unity_batches(<count> [JOIN_SINGLES] <file>...): parts the files
# into batches of at most GLIMMORA_UNITY_BATCH_SIZE that can be compiled as
# one translation unit; each file goes into the first batch with room and
# without a clash (see glimmora_batch_clash). With JOIN_SINGLES a file left
# in a batch of its own afterwards joins the first batch it does not clash
# with even when that batch is full, up to half the size again: one more
# file costs a batch far less than a translation unit of its own. Sets
# <count> and glimmora_batch_<index> (0 <= index < count) in the caller.
function(glimmora_unity_batches out_count)
    cmake_parse_arguments(ARG "JOIN_SINGLES" "" "" ${ARGN})
    set(batches 0)
    set(file_index 0)
    foreach(source IN LISTS ARG_UNPARSED_ARGUMENTS)
        glimmora_defined_names(${source} defined includes)
        get_filename_component(stem ${source} NAME_WE)
        set(sources_of_seen)
        set(own)
        foreach(included IN LISTS includes)
            glimmora_header_names(${included} names)
            list(APPEND sources_of_seen ${names})
            get_filename_component(header_stem ${included} NAME_WE)
            string(REGEX REPLACE "_p$" "" header_stem ${header_stem})
            string(FIND "${stem}" "${header_stem}" at)
            if(at EQUAL 0)
                glimmora_defined_names(${included} declared ignored)
                list(APPEND own ${declared})
            endif()
        endforeach()
        # What the file defines and its own header (foo.h, foo_p.h for
        # foo.cpp and foo_more.cpp) declares is that header's definition,
        # not a name of its own.
        set(local ${defined})
        if(own)
            list(REMOVE_ITEM local ${own})
        endif()
        list(REMOVE_DUPLICATES sources_of_seen)
        list(TRANSFORM sources_of_seen REPLACE "@.*$" "" OUTPUT_VARIABLE seen)
        set(chosen "")
        set(index 0)
        while(index LESS batches AND chosen STREQUAL "")
            list(LENGTH batch_${index}_files size)
            if(size LESS GLIMMORA_UNITY_BATCH_SIZE)
                glimmora_batch_clash(${index} clash)
                if(NOT clash)
                    set(chosen ${index})
                endif()
            endif()
            math(EXPR index "${index} + 1")
        endwhile()
        if(chosen STREQUAL "")
            set(chosen ${batches})
            math(EXPR batches "${batches} + 1")
        endif()
        foreach(part local seen sources_of_seen)
            set(file_${file_index}_${part} ${${part}})
        endforeach()
        list(APPEND batch_${chosen}_indices ${file_index})
        math(EXPR file_index "${file_index} + 1")
        list(APPEND batch_${chosen}_files ${source})
        list(APPEND batch_${chosen}_local ${local})
        list(APPEND batch_${chosen}_seen ${seen})
        list(REMOVE_DUPLICATES batch_${chosen}_seen)
        list(APPEND batch_${chosen}_sources ${sources_of_seen})
        list(REMOVE_DUPLICATES batch_${chosen}_sources)
    endforeach()
    if(ARG_JOIN_SINGLES)
        math(EXPR most "${GLIMMORA_UNITY_BATCH_SIZE} * 3 / 2")
        set(single 0)
        while(single LESS batches)
            list(LENGTH batch_${single}_files count)
            if(count EQUAL 1)
                list(GET batch_${single}_indices 0 file)
                foreach(part local seen sources_of_seen)
                    set(${part} ${file_${file}_${part}})
                endforeach()
                set(index 0)
                while(index LESS batches)
                    list(LENGTH batch_${index}_files size)
                    if(NOT index EQUAL single AND size GREATER 1 AND size LESS most)
                        glimmora_batch_clash(${index} clash)
                        if(NOT clash)
                            foreach(part files local seen sources)
                                list(APPEND batch_${index}_${part} ${batch_${single}_${part}})
                                set(batch_${single}_${part})
                            endforeach()
                            list(REMOVE_DUPLICATES batch_${index}_seen)
                            list(REMOVE_DUPLICATES batch_${index}_sources)
                            break()
                        endif()
                    endif()
                    math(EXPR index "${index} + 1")
                endwhile()
            endif()
            math(EXPR single "${single} + 1")
        endwhile()
    endif()
    set(count 0)
    set(index 0)
    while(index LESS batches)
        if(batch_${index}_files)
            set(glimmora_batch_${count} ${batch_${index}_files} PARENT_SCOPE)
            math(EXPR count "${count} + 1")
        endif()
        math(EXPR index "${index} + 1")
    endwhile()
    set(${out_count} ${count} PARENT_SCOPE)
endfunction()

# glimmora_unity(<target>): compiles the target's .cpp files in batches.
# Files that include GLib are compiled on their own (see glimmora_glib_sources).
function(glimmora_unity target)
    if(NOT GLIMMORA_UNITY_BUILD)
        return()
    endif()
    glimmora_cpp_sources(${target} batchable)
    glimmora_glib_sources(glib ${batchable})
    if(glib)
        list(REMOVE_ITEM batchable ${glib})
    endif()
    glimmora_unity_batches(batches ${batchable})
    set(index 0)
    while(index LESS batches)
        list(LENGTH glimmora_batch_${index} size)
        # A batch of one would only be a detour.
        if(size GREATER 1)
            set_source_files_properties(${glimmora_batch_${index}} TARGET_DIRECTORY ${target}
                PROPERTIES UNITY_GROUP ${target}_${index})
        endif()
        math(EXPR index "${index} + 1")
    endwhile()
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
    glimmora_unity_warnings(${target})
endfunction()

# In a batch the files are included by the batch's own source, so GCC takes
# them for headers and warns where a class of one uses a type of its
# anonymous namespace, which in a batch is as local as it was before.
function(glimmora_unity_warnings target)
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
endfunction()

# glimmora_reuse_pch(<target>): gives a target of several files of its own
# the precompiled headers; one file would only pay for building them.
function(glimmora_reuse_pch target)
    if(NOT GLIMMORA_PCH)
        return()
    endif()
    glimmora_cpp_sources(${target} sources)
    list(LENGTH sources count)
    if(count GREATER 2)
        target_precompile_headers(${target} PRIVATE ${GLIMMORA_PCH_HEADERS})
        glimmora_glib_sources(glib ${sources})
        if(glib)
            set_source_files_properties(${glib} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
        endif()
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
        glimmora_unity(${target})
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

# glimmora_use_if_found(<target> <package> <library> <definition>): links the
# library of a package found at configure time PRIVATE and sets the
# definition to 1 for the target's files, to 0 without the package.
function(glimmora_use_if_found target package library definition)
    if(${package}_FOUND)
        target_link_libraries(${target} PRIVATE ${library})
        target_compile_definitions(${target} PRIVATE ${definition}=1)
    else()
        target_compile_definitions(${target} PRIVATE ${definition}=0)
    endif()
endfunction()

# glimmora_tests([LIBS lib...] [SPLIT test...] [STANDALONE test...] [MOC_HEADERS header...])
# Every tst_<x>.cpp of the current folder becomes one QtTest program and one
# CTest test named <folder>.<x>. GUI tests run on the offscreen platform.
# A test named in SPLIT runs as one CTest test per test function,
# <folder>.<x>.<function>, so that its slow functions run side by side.
# A fixture header of the folder named in MOC_HEADERS declares Qt objects:
# each executable holding a program that includes it, directly or through
# another header, compiles its moc output once (the programs do not include
# it themselves, which several programs in one executable could not).
#
# In a unity build the test programs of a folder are built a few at a time
# into one executable of one translation unit (tst_<folder>_batch<n>), which
# runs the program named by its first argument; each CTest test runs its
# program that way; glimmora_test_command names it for a folder's list file
# (dependencies, libraries, further tests). A program keeps an executable of
# its own (tst_<folder>_<x>) where it is named in STANDALONE, where it has a
# main function other than GLIMMORA_TEST_ENTRY, starts its own executable
# again other than through selfProgram() (combinedtests.h) or builds objects
# when the executable starts (see glimmora_test_entry).
function(glimmora_tests)
    cmake_parse_arguments(ARG "" "" "LIBS;SPLIT;STANDALONE;MOC_HEADERS" ${ARGN})
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp)
    file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
    string(REPLACE "/" "_" prefix "${folder}")

    # The folder's tests share one set of flags, so they share one
    # precompiled header, built by a carrier with exactly those flags.
    set(carrier glimmora_tests_${prefix}_pch)
    if(GLIMMORA_PCH AND tests)
        add_library(${carrier} OBJECT ${CMAKE_SOURCE_DIR}/cmake/pch.cpp)
        glimmora_test_flags(${carrier})
        target_precompile_headers(${carrier} PRIVATE ${GLIMMORA_TEST_PCH_HEADERS})
    endif()

    set(alone)
    set(together)
    foreach(test_source IN LISTS tests)
        get_filename_component(base ${test_source} NAME_WE)
        string(REGEX REPLACE "^tst_" "" short ${base})
        set(entry "")
        if(GLIMMORA_UNITY_BUILD AND NOT short IN_LIST ARG_STANDALONE)
            glimmora_test_entry(${test_source} entry)
        endif()
        if(entry)
            list(APPEND together ${test_source})
            set(entry_${short} ${entry})
        else()
            list(APPEND alone ${test_source})
        endif()
    endforeach()

    glimmora_unity_batches(batches JOIN_SINGLES ${together})
    set(index 0)
    while(index LESS batches)
        list(LENGTH glimmora_batch_${index} size)
        if(size EQUAL 1)
            list(APPEND alone ${glimmora_batch_${index}})
        else()
            set(target tst_${prefix}_batch${index})
            set(declarations "")
            set(table "")
            foreach(test_source IN LISTS glimmora_batch_${index})
                get_filename_component(base ${test_source} NAME_WE)
                string(REGEX REPLACE "^tst_" "" short ${base})
                string(APPEND declarations "int glimmoraTestEntry_${entry_${short}}(int argc, char** argv);\n")
                string(APPEND table "        {\"${short}\", \"tst_${prefix}_${short}\", &glimmoraTestEntry_${entry_${short}}},\n")
            endforeach()
            set(dispatch ${CMAKE_CURRENT_BINARY_DIR}/${target}_main.cpp)
            file(CONFIGURE OUTPUT ${dispatch} CONTENT "// Generated by glimmora_tests: runs one of the test programs built into this executable.
#include \"support/combinedtests.h\"

#include <iterator>

@declarations@
int main(int argc, char** argv)
{
    static const glimmora::test::CombinedTest tests[] = {
@table@    };
    return glimmora::test::runCombinedTest(argc, argv, tests, std::size(tests));
}
" @ONLY)
            glimmora_test_program(${target} ${glimmora_batch_${index}} ${dispatch})
            set_source_files_properties(${glimmora_batch_${index}} ${dispatch} PROPERTIES UNITY_GROUP ${target})
            set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP
                UNITY_BUILD_CODE_BEFORE_INCLUDE "#define GLIMMORA_COMBINED_TESTS 1")
            glimmora_unity_warnings(${target})
            foreach(test_source IN LISTS glimmora_batch_${index})
                get_filename_component(base ${test_source} NAME_WE)
                string(REGEX REPLACE "^tst_" "" short ${base})
                glimmora_test_cases(${test_source} ${short} ${target} ${short})
            endforeach()
        endif()
        math(EXPR index "${index} + 1")
    endwhile()

    foreach(test_source IN LISTS alone)
        get_filename_component(base ${test_source} NAME_WE)
        string(REGEX REPLACE "^tst_" "" short ${base})
        set(target tst_${prefix}_${short})
        glimmora_test_program(${target} ${test_source})
        glimmora_test_cases(${test_source} ${short} ${target})
    endforeach()
endfunction()

# glimmora_test_command(<test> <out>): the command that runs the test
# program <test> of the current folder (its executable, and its name where
# the executable holds several), for tests added besides glimmora_tests';
# its first item is the target to give dependencies and libraries.
function(glimmora_test_command test out)
    get_property(command DIRECTORY PROPERTY GLIMMORA_TEST_COMMAND_${test})
    if(NOT command)
        message(FATAL_ERROR "glimmora_test_command: no test program ${test} in ${CMAKE_CURRENT_SOURCE_DIR}")
    endif()
    set(${out} ${command} PARENT_SCOPE)
endfunction()

# glimmora_test_entry(<source> <out>): the test object of a test program
# that can share an executable with others, empty for one that cannot: one
# with a main function of its own (or QTEST_MAIN), one that starts its own
# executable again by its path or reads the application's command line, and
# one that builds an object of a project type at file scope (such objects
# are built when the executable starts, for every program in it).
function(glimmora_test_entry source out)
    set(${out} "" PARENT_SCOPE)
    file(READ ${source} text)
    if(text MATCHES "applicationFilePath|(Application|qApp)(::|->)arguments\\(\\)|QTEST_[A-Z_]*MAIN\\(|int main\\(|Q_CONSTRUCTOR_FUNCTION|__attribute__ *\\(\\(constructor")
        return()
    endif()
    if(text MATCHES "\n(static )?const [A-PR-Z][A-Za-z0-9_:<>]* [A-Za-z_][A-Za-z0-9_]*[({]")
        return()
    endif()
    # The main macros of testsession.h and the headers built on it, or an
    # entry of the program's own (GLIMMORA_TEST_ENTRY in place of main).
    string(REGEX MATCHALL "\n(GLIMMORA_(TEST|PLAIN_TEST|SCREENS_TEST|TWO_SCREEN_TEST|XCB_TEST|KWIN_TEST|KWIN_CLIENT_TEST)_MAIN|GLIMMORA_TEST_ENTRY)\\([A-Za-z_][A-Za-z0-9_]*[,)]" found "${text}")
    list(LENGTH found count)
    if(count EQUAL 1)
        string(REGEX REPLACE ".*\\(([A-Za-z0-9_]*).$" "\\1" entry "${found}")
        set(${out} ${entry} PARENT_SCOPE)
    endif()
endfunction()

# glimmora_test_program(<target> <source>...): a test executable.
function(glimmora_test_program target)
    add_executable(${target} ${ARGN})
    glimmora_test_moc_headers(${target} ${ARGN})
    glimmora_test_flags(${target})
    set_property(GLOBAL APPEND PROPERTY GLIMMORA_INCLUDE_CHECKED ${target})
    set(carrier glimmora_tests_${prefix}_pch)
    if(TARGET ${carrier})
        target_precompile_headers(${target} REUSE_FROM ${carrier})
        # A test's moc output is included by its source; the file moc
        # compiles besides is empty or holds a fixture header's moc output
        # (MOC_HEADERS), which includes what it needs.
        set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/mocs_compilation.cpp
            PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
endfunction()

# glimmora_test_moc_headers(<target> <source>...): adds the folder's
# MOC_HEADERS that the sources include to the target, for its moc step.
function(glimmora_test_moc_headers target)
    if(NOT ARG_MOC_HEADERS)
        return()
    endif()
    set(seen)
    foreach(source IN LISTS ARGN)
        if(NOT source MATCHES "/tst_[^/]*\\.cpp$")
            continue()
        endif()
        glimmora_defined_names(${source} ignored includes)
        list(APPEND seen ${includes})
        foreach(included IN LISTS includes)
            glimmora_header_names(${included} names)
            list(TRANSFORM names REPLACE "^.*@" "")
            list(APPEND seen ${names})
        endforeach()
    endforeach()
    foreach(header IN LISTS ARG_MOC_HEADERS)
        if(${CMAKE_CURRENT_SOURCE_DIR}/${header} IN_LIST seen)
            target_sources(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/${header})
        endif()
    endforeach()
endfunction()

# glimmora_test_cases(<source> <short> <command>...): the CTest tests of one
# test program, run by <command>.
function(glimmora_test_cases source short)
    set_property(DIRECTORY PROPERTY GLIMMORA_TEST_COMMAND_${short} ${ARGN})
    # The media back end the program itself chooses (src/app/mediabackend.h):
    # GStreamer where this Qt has it, Qt's own choice otherwise.
    set(media_backend "")
    if(EXISTS "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_PLUGINS}/multimedia/libgstreamermediaplugin.so")
        set(media_backend "QT_MEDIA_BACKEND=gstreamer;")
    endif()
    # Most tests run without a sound server, and GStreamer's search for an
    # audio output then tries JACK, directly and through OpenAL: the JACK
    # client library's thread has crashed a test program at its end.
    # Tests about sound start a sound server of their own.
    set(audio_sinks "GST_PLUGIN_FEATURE_RANK=jackaudiosink:NONE,openalsink:NONE;")
    set(environment
        "QT_QPA_PLATFORM=offscreen;QT_QUICK_BACKEND=software;${media_backend}${audio_sinks}LC_ALL=C.UTF-8;GLIMMORA_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
    # Both bounds are for hangs only. CTest's comes half a minute after
    # QTest's five minutes for one test function, so that a hung function
    # meets QTest's watchdog first, which prints every thread's stack
    # before it ends the program; CTest's kill leaves no trace of where it
    # hung.
    set(timeout 330)
    if(short IN_LIST ARG_SPLIT)
        glimmora_test_functions(${source} functions)
        foreach(function IN LISTS functions)
            add_test(NAME ${prefix}.${short}.${function} COMMAND ${ARGN} ${function})
            set_tests_properties(${prefix}.${short}.${function} PROPERTIES
                ENVIRONMENT "${environment}" TIMEOUT ${timeout})
        endforeach()
    else()
        add_test(NAME ${prefix}.${short} COMMAND ${ARGN})
        set_tests_properties(${prefix}.${short} PROPERTIES ENVIRONMENT "${environment}" TIMEOUT ${timeout})
    endif()
endfunction()

# What a test program and its folder's precompiled header carrier compile
# and link with; the two must match to the letter.
macro(glimmora_test_flags target)
    target_link_libraries(${target} PRIVATE glimmora_testsupport Qt6::Test ${ARG_LIBS})
    # Test code is compiled far more often than it runs long: its time goes
    # into the code under test, which keeps its own optimisation. -Og takes
    # about a sixth off the compile of a test batch.
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Og>)
    # Tests that start the real programs find them in the build tree through
    # glimmora::test::buildDirectory(), not a path compiled into each test.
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

# glimmora_use_project_moc(): every target runs moc through cmake/moc.sh.in,
# which leaves the compiler's implicit include directories out (see there).
# Called once all targets exist.
function(glimmora_use_project_moc)
    get_target_property(GLIMMORA_QT_MOC Qt6::moc LOCATION)
    set(dropped ${CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES})
    list(TRANSFORM dropped PREPEND "-I")
    list(JOIN dropped "|" GLIMMORA_MOC_DROPPED)
    set(wrapper ${CMAKE_BINARY_DIR}/moc.sh)
    configure_file(${CMAKE_SOURCE_DIR}/cmake/moc.sh.in ${wrapper} @ONLY
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    glimmora_set_moc_below(${CMAKE_SOURCE_DIR} ${wrapper})
endfunction()

function(glimmora_set_moc_below dir wrapper)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
            continue()
        endif()
        get_target_property(automoc ${target} AUTOMOC)
        if(automoc)
            set_property(TARGET ${target} PROPERTY AUTOMOC_EXECUTABLE ${wrapper})
        endif()
    endforeach()
    get_property(subdirectories DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(subdirectory IN LISTS subdirectories)
        glimmora_set_moc_below(${subdirectory} ${wrapper})
    endforeach()
endfunction()
