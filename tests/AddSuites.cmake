# Run by ctest before the tests: registers one test per GoogleTest suite of a program. Starting a
# test program costs more than most cases take, so the cases of one suite share one process.
set(QUILLMERE_ADD_SUITES_FILE "${CMAKE_CURRENT_LIST_FILE}")

function(quillmere_add_suites program workdir timeout)
    if(NOT EXISTS "${program}")
        get_filename_component(name "${program}" NAME)
        add_test("${name}_NOT_BUILT" "${name}_NOT_BUILT")
        return()
    endif()
    # The listing is kept beside the program and taken again only after a rebuild.
    set(cached "${program}_suites.txt")
    if(EXISTS "${cached}" AND "${cached}" IS_NEWER_THAN "${program}"
       AND "${cached}" IS_NEWER_THAN "${QUILLMERE_ADD_SUITES_FILE}")
        file(STRINGS "${cached}" suites)
        quillmere_register_suites("${program}" "${workdir}" "${suites}" "${timeout}")
        return()
    endif()
    execute_process(COMMAND "${program}" --gtest_list_tests
                    WORKING_DIRECTORY "${workdir}"
                    OUTPUT_VARIABLE listing
                    ERROR_VARIABLE errors
                    RESULT_VARIABLE status
                    TIMEOUT 60)
    if(NOT status EQUAL 0)
        get_filename_component(name "${program}" NAME)
        message(WARNING "Could not list the tests of ${name}: ${status}\n${errors}")
        add_test("${name}_NOT_LISTED" "${program}" --gtest_list_tests)
        return()
    endif()
    # The listing prints parameters as they are. In a CMake list a bracket holds the separators
    # up to its closing one and a backslash escapes the next, so either would join the lines that
    # follow and their suites would never run: only the suite lines matter, so all three go.
    foreach(special IN ITEMS "[" "]" "\\" "\;")
        string(REPLACE "${special}" " " listing "${listing}")
    endforeach()
    string(REPLACE "\n" ";" lines "${listing}")
    set(suites "")
    foreach(line IN LISTS lines)
        # Suite lines start in the first column and end with a dot, before any "# TypeParam".
        if(line MATCHES "^([^ #][^ ]*)\\.( |$)")
            list(APPEND suites "${CMAKE_MATCH_1}")
        endif()
    endforeach()
    list(JOIN suites "\n" text)
    file(WRITE "${cached}" "${text}\n")
    quillmere_register_suites("${program}" "${workdir}" "${suites}" "${timeout}")
endfunction()

# A run may start every suite's program through a launcher, a command given as a CMake list, and
# leave out cases, GoogleTest patterns joined by colons (`make test-midnight` does both). Suites
# started through a launcher carry the label "launched". A `timeout` (seconds, or empty) replaces
# ctest's --timeout for the program's suites.
function(quillmere_register_suites program workdir suites timeout)
    set(launcher "$ENV{QUILLMERE_TEST_LAUNCHER}")
    set(left_out "")
    if(NOT "$ENV{QUILLMERE_LEAVE_OUT}" STREQUAL "")
        set(left_out "-$ENV{QUILLMERE_LEAVE_OUT}")
    endif()
    foreach(suite IN LISTS suites)
        # A test's name is its suite's: a name two programs share would make one test of two
        # (-R, --rerun-failed and the log take them for one), so the second cannot run.
        get_property(owner GLOBAL PROPERTY "QUILLMERE_SUITE_${suite}")
        if(owner AND NOT owner STREQUAL program)
            message(WARNING "The suite ${suite} is in ${owner} and in ${program}: rename one.")
            add_test("${suite}_IN_TWO_PROGRAMS" "${suite}_IN_TWO_PROGRAMS")
            continue()
        endif()
        set_property(GLOBAL PROPERTY "QUILLMERE_SUITE_${suite}" "${program}")
        add_test("${suite}" ${launcher} "${program}" "--gtest_filter=${suite}.*${left_out}")
        set_tests_properties("${suite}" PROPERTIES
            WORKING_DIRECTORY "${workdir}"
            ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
        if(launcher)
            set_tests_properties("${suite}" PROPERTIES LABELS launched)
        endif()
        if(timeout)
            set_tests_properties("${suite}" PROPERTIES TIMEOUT "${timeout}")
        endif()
    endforeach()
endfunction()
