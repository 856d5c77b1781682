# One static library per source folder. Sources are picked up from the folder
# itself so that adding a file never means editing a shared list.

# One precompiled header carrier that every library and test reuses, so the
# Qt headers are parsed once per build. A precompiled header differs from one
# checkout to the next, which defeats the compiler cache across checkouts, so
# it is off by default; turn it on for long local sessions without ccache.
option(GLIMMORA_USE_PCH "Precompile the Qt headers" OFF)
add_library(glimmora_pch STATIC ${CMAKE_SOURCE_DIR}/cmake/pch.cpp)
target_link_libraries(glimmora_pch PUBLIC Qt6::Core Qt6::Gui Qt6::Widgets)
if(GLIMMORA_USE_PCH)
    target_precompile_headers(glimmora_pch PUBLIC
        <QtCore/QtCore>
        <QtGui/QtGui>
        <QtWidgets/QtWidgets>)
endif()

function(glimmora_reuse_pch target)
    if(GLIMMORA_USE_PCH)
        target_precompile_headers(${target} REUSE_FROM glimmora_pch)
    endif()
endfunction()

# glimmora_library(<name> [EXCLUDE file...] [LIBS lib...])
# Builds glimmora_<name> from the .cpp/.h files of the current folder.
function(glimmora_library name)
    cmake_parse_arguments(ARG "" "" "EXCLUDE;LIBS" ${ARGN})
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
        target_link_libraries(${target} PUBLIC ${ARG_LIBS})
        glimmora_reuse_pch(${target})
        set(scope PUBLIC)
    else()
        add_library(${target} INTERFACE)
        target_link_libraries(${target} INTERFACE ${ARG_LIBS})
        set(scope INTERFACE)
    endif()
    target_include_directories(${target} ${scope} ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${target} ${scope} Qt6::Core Qt6::Gui Qt6::Widgets)
endfunction()

# glimmora_tests([LIBS lib...] [DATA dir])
# Every tst_<x>.cpp of the current folder becomes one QtTest program and one
# CTest test named <folder>.<x>. GUI tests run on the offscreen platform.
function(glimmora_tests)
    cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp)
    file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
    string(REPLACE "/" "_" prefix "${folder}")
    foreach(test_source IN LISTS tests)
        get_filename_component(base ${test_source} NAME_WE)
        string(REGEX REPLACE "^tst_" "" short ${base})
        set(target tst_${prefix}_${short})
        add_executable(${target} ${test_source})
        target_link_libraries(${target} PRIVATE glimmora_testsupport Qt6::Test ${ARG_LIBS})
        glimmora_reuse_pch(${target})
        # Tests that start the real programs find them in the build tree.
        target_compile_definitions(${target} PRIVATE GLIMMORA_BUILD_DIR="${CMAKE_BINARY_DIR}")
        add_test(NAME ${prefix}.${short} COMMAND ${target})
        set_tests_properties(${prefix}.${short} PROPERTIES
            ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_QUICK_BACKEND=software;LC_ALL=C.UTF-8;GLIMMORA_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
            TIMEOUT 300)
    endforeach()
endfunction()
