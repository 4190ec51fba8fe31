# Checks that a shipped D-Bus interface description declares exactly the methods and arguments
# that the class serving it exports, as qdbuscpp2xml reads them from the class's header.
#   cmake -DTOOL=qdbuscpp2xml -DHEADER=file.h -DXML=interface.xml -P dbus_interface_test.cmake
foreach(var TOOL HEADER XML)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "${var} is not set")
    endif()
endforeach()

# The interface, method, signal, property and argument elements, one per list entry, with the
# comments and the whitespace inside the tags taken out.
function(declarations text out)
    string(REGEX REPLACE "<!--([^-]|-[^-])*-->" "" text "${text}")
    string(REGEX MATCHALL "<(interface|method|signal|property|arg)[ \t\r\n][^>]*>" tags "${text}")
    set(result)
    foreach(tag IN LISTS tags)
        string(REGEX REPLACE "[ \t\r\n]+" " " tag "${tag}")
        string(REPLACE " />" "/>" tag "${tag}")
        list(APPEND result "${tag}")
    endforeach()
    set(${out} "${result}" PARENT_SCOPE)
endfunction()

execute_process(COMMAND ${TOOL} -m ${HEADER} OUTPUT_VARIABLE generated RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${TOOL} failed on ${HEADER}: ${rc}")
endif()
file(READ ${XML} shipped)
declarations("${generated}" exported)
declarations("${shipped}" described)
if(exported STREQUAL "")
    message(FATAL_ERROR "${HEADER} exports nothing")
endif()
if(NOT exported STREQUAL described)
    string(REPLACE ";" "\n  " exported "${exported}")
    string(REPLACE ";" "\n  " described "${described}")
    message(FATAL_ERROR "${XML} does not describe what ${HEADER} exports.\n"
                        "Exported:\n  ${exported}\nDescribed:\n  ${described}")
endif()
message(STATUS "${XML}: matches ${HEADER}")
