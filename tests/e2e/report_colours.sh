# The report's rows in the colours the terminal shows them, against a table of colour
# names; sourced after lib.sh.
#   expect_report_colours "ROW COLOUR TEXT"...   TEXT: how the row begins
# A colour as a terminal has it: one of its 16 colours, or the same as a 24-bit colour.
declare -A REPORT_SGR=([black]="30|38;2;0;0;0" [light_grey]="37|38;2;170;170;170" [red]="31|38;2;170;0;0"
                       [green]="32|38;2;0;170;0" [yellow]="93|38;2;255;255;85")
ROW_COLOURS=$(dirname "${BASH_SOURCE[0]}")/row_colours.py

expect_report_colours() {
  local shown entry number colour text got
  shown=$(screen_colours | python3 "$ROW_COLOURS")
  for entry in "$@"; do
    read -r number colour text <<<"$entry"
    [[ $(row "$number") == "$text"* ]] || fail "row $number is not \"$text\": $(row "$number")"
    got=$(sed -n "${number}p" <<<"$shown")
    [[ "|${REPORT_SGR[$colour]}|" == *"|$got|"* ]] ||
      fail "row $number ($text) is not $colour (${REPORT_SGR[$colour]}): $got"
  done
}
