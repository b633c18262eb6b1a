# Run by ctest after the end-to-end cases are listed (discmix_e2e_TESTS):
# every case is labelled e2e; a case against discmix.exe (its name ends in
# "/wine" or holds "/wine_") is labelled wine too and needs the Wine prefix
# first; a case that takes several seconds is labelled slow.
set(discmix_slow_e2e
    "^ModesKill\\."
    "^SafetyTest\\.KilledRun"
    "^Media\\."
    "Span\\.AKilled"
    "Archive\\.ARestoreStopped"
    "FiftyThousandFilesInOneFolder$")
foreach(name IN LISTS discmix_e2e_TESTS)
  # A parameterized case's name ends in the parameter's text: "  # GetParam() = ...".
  string(REGEX REPLACE "  # GetParam\\(\\) = .*$" "" case "${name}")
  set(labels e2e)
  foreach(pattern IN LISTS discmix_slow_e2e)
    if(case MATCHES "${pattern}")
      list(APPEND labels slow)
      break()
    endif()
  endforeach()
  if(case MATCHES "/wine(_|$)")
    list(APPEND labels wine)
    set_tests_properties("${name}" PROPERTIES LABELS "${labels}" FIXTURES_REQUIRED wine)
  else()
    set_tests_properties("${name}" PROPERTIES LABELS "${labels}")
  endif()
endforeach()
