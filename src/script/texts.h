// The texts of the show, in code page 437 (0x81 is ü).
#pragma once

#include <string_view>

namespace spk::texts {

// Holds the German wording the show prints, together with the two answers it compares against. The
// arrays are read by index, so their order is tied to the loops that print them. kHeadings and
// kOkLines follow the order of the tests, and a status screen shows the first lines up to the
// number of tests done.
inline constexpr std::string_view kTitle = "Wir testen ihren PC-Speaker! Kostenlos!";
inline constexpr std::string_view kHeadings[6] = {
    "> Tonumfang:", ">> Aufstieg:", ">>> Abstieg:", ">>>> Belastbarkeit:",
    ">>>>> Schnelle Reaktion:", ">>>>>> Tonsprung:"};
inline constexpr std::string_view kOkLines[6] = {
    "> Tonumfang: OK", ">> Aufstieg: OK", ">>> Abstieg: OK", ">>>> Belastbarkeit: OK",
    ">>>>> Schnelle Reaktion: OK", ">>>>>> Tonsprung: OK"};

inline constexpr std::string_view kFaultMessage = "Fehler in Verbindung entdeckt!";
inline constexpr std::string_view kFaultQuestion = "Soll der Fehler behoben werden [j/n]";
inline constexpr std::string_view kYes = "j";
// Serves twice: as an answer to compare against and as the text declined_countdown prints under
// the question.
inline constexpr std::string_view kNo = "n";

inline constexpr std::string_view kProgress[5] = {"[>    ]", "[>>   ]", "[>>>  ]", "[>>>> ]", "[>>>>>]"};
// The hex escape ends before h because h is not a hex digit; a following letter a to f would be
// taken into it.
inline constexpr std::string_view kTestQuestion = "Soll ein Test durchgef\x81hrt werden [j/n]";
inline constexpr std::string_view kTestDone = "Test durchgef\x81hrt";

inline constexpr std::string_view kReportHeading = "Testergebnisse";
inline constexpr std::string_view kDeviceLine = "Bezeichnung: PC-Speaker Type 1532-215-894";
// declined_report prints the first five and puts kNotTested in place of the sixth.
inline constexpr std::string_view kResults[6] = {
    "Tonumfang:           Bestanden", "Aufstieg:            Bestanden",
    "Abstieg:             Bestanden", "Belastbarkeit:       Bestanden",
    "Schnelle Reaktion:   Bestanden", "Tonsprung:           Bestanden"};
inline constexpr std::string_view kNotTested = "Tonsprung:         Nicht getestet";
inline constexpr std::string_view kFoundLabel = "Fehler entdeckt:";
inline constexpr std::string_view kRepairedLabel = "Fehler behoben:";
inline constexpr std::string_view kUnrepairedLabel = "Unbehobene Fehler:";
inline constexpr std::string_view kFaultName = "Fehler in Verbindung";
inline constexpr std::string_view kNone = "-Keine-";

}  // namespace spk::texts
