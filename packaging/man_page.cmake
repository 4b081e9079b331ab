# Makes one manual page from a program's --help and --version with help2man,
# in the language the program speaks without one named (Spanish for our
# programs; kesto-scenario's texts are English), in UTF-8, and gzips it.
#
#   cmake -DHELP2MAN=... -DPROGRAM=<file> -DPAGE=<out.1> -DINCLUDE=<file.h2m>
#         [-DSPANISH=ON] -P man_page.cmake
#
# The include file (help2man's format) gives the NAME line and the sections
# --help does not; it is read as UTF-8, while help2man's own arguments would
# be taken as Latin-1.
#
# help2man runs the program with LC_ALL set to its --locale (and LANGUAGE
# unset); C.UTF-8 keeps the accents and names no language. Its own headings
# follow its locale, which names none: a Spanish page gets them in Spanish here.
set(args --no-info --section=1 --locale=C.UTF-8 --include=${INCLUDE} --output=${PAGE})
execute_process(COMMAND ${HELP2MAN} ${args} ${PROGRAM} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "help2man failed for ${PROGRAM}")
endif()
if(SPANISH)
  file(READ ${PAGE} text)
  string(REGEX REPLACE "(\n\\.TH [^\n]*)\"User Commands\"" "\\1\"Órdenes de usuario\"" text
                       "${text}")
  foreach(pair "NAME|NOMBRE" "SYNOPSIS|SINOPSIS" "DESCRIPTION|DESCRIPCIÓN" "OPTIONS|OPCIONES"
               "\"SEE ALSO\"|\"VÉASE TAMBIÉN\"" "AUTHOR|AUTOR" "\"REPORTING BUGS\"|\"INFORMAR DE ERRORES\""
               "COPYRIGHT|\"DERECHOS DE AUTOR\"")
    string(REPLACE "|" ";" pair "${pair}")
    list(GET pair 0 from)
    list(GET pair 1 to)
    string(REPLACE "\n.SH ${from}\n" "\n.SH ${to}\n" text "${text}")
  endforeach()
  # The date in the page's title line.
  set(months January Enero February Febrero March Marzo April Abril May Mayo June Junio July Julio
             August Agosto September Septiembre October Octubre November Noviembre December Diciembre)
  while(months)
    list(POP_FRONT months from to)
    string(REGEX REPLACE "(\n\\.TH [^\n]*\")${from} ([0-9]+\")" "\\1${to} de \\2" text "${text}")
  endwhile()
  file(WRITE ${PAGE} "${text}")
endif()
