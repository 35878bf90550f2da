# cmake -DPAGE=dacout.1 -P man_examples.cmake
#
# help2man sets the lines under --help's "Examples:" as one filled
# paragraph, so that they run together into one line. This sets that
# paragraph without filling: one example a line, as --help shows them.
cmake_minimum_required(VERSION 3.20)
file(READ ${PAGE} page)
string(REGEX MATCH "\n\\.SH EXAMPLES\n\\.IP\n[^.][^\n]*(\n[^.][^\n]*)*\n" block "${page}")
if(block STREQUAL "")
  message(FATAL_ERROR "${PAGE}: no EXAMPLES section of the form help2man writes")
endif()
string(REPLACE "\n.IP\n" "\n.IP\n.nf\n" listed "${block}")
string(APPEND listed ".fi\n")
string(REPLACE "${block}" "${listed}" page "${page}")
file(WRITE ${PAGE} "${page}")
