# Helpers for the start-up log checks. file(READ) drops carriage returns, so
# the line ends are checked on the file's bytes.

# Fails unless every line of FILE ends in CR LF, including the last.
function(require_crlf_lines file)
  file(READ ${file} hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\1 " bytes "${hex}")
  string(REGEX MATCHALL "0a " line_feeds "${bytes}")
  string(REGEX MATCHALL "0d 0a " line_ends "${bytes}")
  list(LENGTH line_feeds feeds)
  list(LENGTH line_ends ends)
  if(NOT feeds EQUAL ends OR NOT bytes MATCHES "0d 0a $")
    message(FATAL_ERROR "${file}: not every line ends in CR LF (${ends} of ${feeds} do)")
  endif()
endfunction()
