# Writes declared_rows.inc into the build tree: one Z32_DECLARED_ROW(Family, Row, Name) line for
# every row kernel a family header (src/*/*_rows.h) declares for a set of src/frame/isa_list.h,
# so that the kernel tests can check that the family's table of that set's level holds it. Only
# the sets of the target's processor count; processors other than x86 and 64-bit ARM build no
# per-set rows, and the file is then empty.
function(z32_write_declared_rows out)
  set(text "")
  if(Z32_ISA_ROWS)
    set(names "")
    foreach(suffix IN LISTS Z32_ISA_SUFFIXES)
      list(APPEND names ${Z32_ISA_NAME_${suffix}})
    endforeach()
    list(JOIN names "|" names_regex)
    file(GLOB headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/*/*_rows.h)
    list(SORT headers)
    # A row declared later must reach the file: its header's edits configure again.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${headers})
    foreach(header IN LISTS headers)
      get_filename_component(base ${header} NAME_WE)
      # bit_rows -> BitRowsFor, the family's chooser.
      string(REGEX MATCHALL "[a-z0-9]+" words "${base}")
      set(family "")
      foreach(word IN LISTS words)
        string(SUBSTRING "${word}" 0 1 first)
        string(SUBSTRING "${word}" 1 -1 rest)
        string(TOUPPER "${first}" first)
        string(APPEND family "${first}${rest}")
      endforeach()
      file(STRINGS ${header} lines REGEX "^[A-Za-z0-9_]+ [A-Za-z0-9]+_(${names_regex})\\(")
      foreach(line IN LISTS lines)
        if(line MATCHES "^[A-Za-z0-9_]+ ([A-Za-z0-9]+_(${names_regex}))\\(")
          string(APPEND text "Z32_DECLARED_ROW(${family}For, ${CMAKE_MATCH_1}, ${CMAKE_MATCH_2})\n")
        endif()
      endforeach()
    endforeach()
  endif()
  file(CONFIGURE OUTPUT ${out} CONTENT "${text}")
endfunction()
