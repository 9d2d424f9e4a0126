# Generates the program's version table source from the project version and
# the cache settings; included by the top-level CMakeLists.txt, which adds
# QUENLOW_VERSION_TABLE_SOURCE to the program.

# Values become C++ string literals: escape what would end or bend them.
function(quenlow_cpp_literal out value)
    string(REPLACE "\\" "\\\\" value "${value}")
    string(REPLACE "\"" "\\\"" value "${value}")
    string(REPLACE "\n" "\\n" value "${value}")
    string(REPLACE "\r" "\\r" value "${value}")
    set(${out} "${value}" PARENT_SCOPE)
endfunction()

# Four-part file version: the project version padded with zeros ("1.0.0.0").
set(_parts ${PROJECT_VERSION_MAJOR} ${PROJECT_VERSION_MINOR} ${PROJECT_VERSION_PATCH}
           ${PROJECT_VERSION_TWEAK})
list(LENGTH _parts _count)
while(_count LESS 4)
    list(APPEND _parts 0)
    math(EXPR _count "${_count} + 1")
endwhile()
list(JOIN _parts "." QUENLOW_FILE_VERSION)

quenlow_cpp_literal(QUENLOW_VT_COMPANY_NAME "${QUENLOW_COMPANY_NAME}")
quenlow_cpp_literal(QUENLOW_VT_UPDATE_URL "${QUENLOW_UPDATE_URL}")
quenlow_cpp_literal(QUENLOW_VT_FILE_VERSION "${QUENLOW_FILE_VERSION}")

set(QUENLOW_VERSION_TABLE_SOURCE ${CMAKE_CURRENT_BINARY_DIR}/generated/version_table.cpp)
configure_file(${CMAKE_CURRENT_LIST_DIR}/version_table.cpp.in ${QUENLOW_VERSION_TABLE_SOURCE}
               @ONLY)
