// tarnwick-cli's commands and options, the help around them, and the usage
// errors CLI11 leaves to us: a word nothing takes is named with the closest
// command or option, an option given twice is refused rather than the last
// one silently winning, and a command names everything it needs at once.
#include "cli/cli_args.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli_exit.h"
#include "cli/cli_os.h"
#include "device/config_file.h"
#include "toolkit/lang.h"

namespace {

// Builds a CLI11 parser from a table of commands, runs it over argv, and either fills the caller's
// cli_args_t or prints a help, a version or a usage error and yields an exit code. A table row
// pairs a command with the function that declares its options and a mask of the help notes it
// needs. Those functions bind options to fields of the one shared cli_args_t, so the parse writes
// straight into it. The parser is set to tolerate leftover words and repeated options; checks
// after the parse look for both, and what they find takes the place of CLI11's own message.
const char* const DESCRIPTION =
    "Configures serial-to-CAN converter modules from the shell, with the same\n"
    "workers, texts and error log as the window.\n";

// The notes under a help, each shown for the commands it concerns.
enum note_t : unsigned {
  NOTE_PORTS = 1u << 0,
  NOTE_FORM = 1u << 1,
  NOTE_TRANSFER = 1u << 2,
  NOTE_SEND = 1u << 3,
  NOTE_MONITOR = 1u << 4,
  NOTE_REPLAY = 1u << 5,
  NOTE_BRIDGE = 1u << 6,
  NOTE_RUN = 1u << 7,
  // Has every bit set, so a note bit added later appears in the program's own help without a
  // change here.
  NOTE_ALL = ~0u,
};

// This text and the notes after it end in a newline because notes() joins them with nothing in
// between; EXIT_NOTE has none because it closes the help.
const char* const FORM_NOTE =
    "--form: the code-mode choice: 'hex' or 'array' for QRN120E and QRN151E/QRN150E,\n"
    "  'uart' (lead byte 0xAA) or 'spi' (0xAC) for QRN260F/QRN290F/QRN291F; default\n"
    "  the first. It also picks the frames read and write send to a QRN260F.\n";
const char* const TRANSFER_NOTE =
    "Transfer mode: only the QRN260F family has one (QRN260F, QRN290F, QRN291F);\n"
    "  --model defaults to QRN260F; --crc 1 (the default) puts a CRC on\n"
    "  the frames and expects one on the module's. R: uart1-can1, uart1-can2,\n"
    "  uart2-can2, spi1-can1, spi1-can2 (or 1 to 5).\n";
const char* const SEND_NOTE =
    "  send: ID in hexadecimal, at most 7FF (1FFFFFFF with --ext). DATA: hexadecimal\n"
    "  pairs, \"001122\" or \"00 11 22\", up to 8 bytes (CAN FD with --fd: 0-8, 12, 16,\n"
    "  20, 24, 32, 48 or 64).\n";
const char* const MONITOR_NOTE =
    "  monitor: a frame line: time (to the millisecond)  route  rx|tx  identifier\n"
    "  std|ext can|fd  [length]  data. --format candump: the log lines of the Linux\n"
    "  CAN utilities, (SECONDS.MICROSECONDS) ROUTE ID#DATA, ID##0DATA for CAN FD,\n"
    "  which other CAN tools read. --format json: one JSON object a line (time,\n"
    "  time_us, route, direction, identifier, extended, fd, length, data; no\n"
    "  --stats). --filter: a frame shows when id & MASK == ID & MASK for one pair\n"
    "  (hexadecimal; ~ before a pair: when it does not); --count counts the frames\n"
    "  shown. --stats: at the end one line per route, identifier and direction\n"
    "  (count, mean period, last data). --record FILE: every frame also appended to\n"
    "  FILE as the window's can_record_data.csv lines; without it nothing is\n"
    "  recorded.\n";
const char* const REPLAY_NOTE =
    "  replay: a line whose interface is a route text goes on that route, any other\n"
    "  on --route (default uart1-can1); frames follow the gaps of their time stamps,\n"
    "  or MS milliseconds apart with --gap. A log with a line it cannot read is\n"
    "  refused whole (exit code 3), before anything is sent.\n";
const char* const BRIDGE_NOTE =
    "  bridge: the LAWICEL slcan protocol on a new pseudo-terminal linked at PATH\n"
    "  (Linux only) or on a TCP listener (one client at a time; HOST defaults to\n"
    "  127.0.0.1, PORT 0 picks a free one), as python-can's slcan interface and\n"
    "  the analysers' serial-line CAN support speak it. The client's frames go\n"
    "  on --route (default uart1-can1); the module's frames of every route come\n"
    "  back as t/T lines, CAN FD frames of more than 8 bytes only counted (F).\n"
    "  Bit-rate commands are acknowledged but change nothing: the module's CAN\n"
    "  rates are its configuration (read and write). One line says when the\n"
    "  bridge is ready, one each client that comes and goes.\n";
const char* const RUN_NOTE =
    "Progress goes to stderr, one line per step (a bar on a terminal); the\n"
    "configuration and the code text to stdout. Ctrl-C ends a running operation\n"
    "at once, also while it waits for the module, and closes the port; so do a\n"
    "termination or hang-up signal and a closed output (monitor | head), and\n"
    "transfer mode then ends in configuration mode.\n";
// The numbers are typed out by hand, so a change to the exit code constants has to be repeated in
// this text.
const char* const EXIT_NOTE =
    "Exit codes:\n"
    "  0    success (diff: the files hold the same)\n"
    "  1    differences: diff found some, or the module holds something else\n"
    "       after write\n"
    "  2    usage error (unknown command, option or model, missing argument,\n"
    "       an option given twice, a model without transfer mode)\n"
    "  3    file error (cannot read, not a valid configuration file, cannot write)\n"
    "  4    port error (bad port name, the port cannot be opened, the port lost\n"
    "       in transfer mode, the bridge's PATH or HOST:PORT cannot be opened)\n"
    "  5    module error (no answer, a refused or broken reply)\n"
    "  130  interrupted (Ctrl-C, a termination or hang-up signal, a closed output)";

// Puts together the text under a help: the notes picked by the mask in the order of the array,
// then the run note, then the exit codes. A mask of 0, as for ports and diff, gives the exit codes
// alone.
std::string notes(unsigned which) {
  struct note_text_t {
    note_t note;
    const char* text;
  } const texts[] = {{NOTE_PORTS, cli_port_forms_text()}, {NOTE_FORM, FORM_NOTE},       {NOTE_TRANSFER, TRANSFER_NOTE},
                     {NOTE_SEND, SEND_NOTE},              {NOTE_MONITOR, MONITOR_NOTE}, {NOTE_REPLAY, REPLAY_NOTE},
                     {NOTE_BRIDGE, BRIDGE_NOTE}};
  std::string out;
  for (const note_text_t& t : texts)
    if ((which & t.note) != 0) out += t.text;
  // An empty line closes the picked notes, but only if there were some, so that a help with no
  // notes does not start its footer with a blank line.
  if (!out.empty()) out += "\n";
  if ((which & NOTE_RUN) != 0) out += std::string(RUN_NOTE) + "\n";
  return out + EXIT_NOTE;
}

// The options several commands share.
void port_option(CLI::App* c, cli_args_t* a) {
  // CLI11 keeps a reference to the field and writes to it during the parse, so the struct behind
  // `a` has to outlive the parser. The same holds for the other option functions.
  c->add_option("-p,--port", a->port, "the serial port (Ports: below)")->type_name("P")->required();
}
void form_option(CLI::App* c, cli_args_t* a) {
  c->add_option("--form", a->form, "the code-mode choice (--form: below)")->type_name("F");
}
// Here the model is optional, whereas read_options makes it required; both store it in a->model.
void transfer_options(CLI::App* c, cli_args_t* a) {
  port_option(c, a);
  c->add_option("-m,--model", a->model, "QRN260F (the default), QRN290F or QRN291F")->type_name("M");
  c->add_option("--crc", a->crc, "1 (the default): a CRC on the frames, and one\nexpected on the module's")
      ->type_name("0|1");
}

void ports_options(CLI::App* c, cli_args_t* a) {
  c->add_flag("--json", a->json, "the list as one JSON array on stdout");
}
void read_options(CLI::App* c, cli_args_t* a) {
  c->add_option("-m,--model", a->model,
                "the module's model: QRN120E, QRN151E, QRN150E,\nQRN260F, QRN290F or QRN291F (in any case)")
      ->type_name("M")
      ->required();
  port_option(c, a);
  // Neither the absence of the option nor '-' is treated specially at this point: the text is
  // stored as typed, and telling stdout from a file is left to whoever reads a->output.
  c->add_option("-o,--output", a->output, "save the configuration to FILE (none or '-':\nprint it on stdout)")->type_name("FILE");
  form_option(c, a);
}
void write_options(CLI::App* c, cli_args_t* a) {
  port_option(c, a);
  // The empty type name keeps CLI11 from printing a type beside the positional's name in the help.
  // The name FILE itself is also what the "needs" message of parse_problem() shows.
  c->add_option("FILE", a->file, "the configuration file to write (its model)")->type_name("")->required();
  form_option(c, a);
}
void code_options(CLI::App* c, cli_args_t* a) {
  c->add_option("FILE", a->file, "a configuration file")->type_name("")->required();
  form_option(c, a);
}
void diff_options(CLI::App* c, cli_args_t* a) {
  // The first file shares a->file with the commands that take one file; only the second has a
  // field of its own.
  c->add_option("FILE1", a->file, "a configuration file")->type_name("")->required();
  c->add_option("FILE2", a->file2, "the configuration file to compare it with")->type_name("")->required();
  c->add_flag("--json", a->json, "the answer as one JSON object on stdout");
}
// The order of these calls is the order of the options in the help, and also the order in which
// suggestion() sees them as candidates.
void monitor_options(CLI::App* c, cli_args_t* a) {
  transfer_options(c, a);
  c->add_option("--count", a->count, "end after N frames shown (0, the default: no\nlimit)")->type_name("N");
  c->add_option("--seconds", a->seconds, "end after S seconds (0, the default: no limit)")->type_name("S");
  c->add_option("--format", a->format, "the frame lines: the tool's own (the default),\ncandump's, or JSON")
      ->type_name("text|candump|json");
  c->add_option("--filter", a->filter, "show only the frames whose identifier passes\n(monitor: below)")
      ->type_name("ID:MASK[,...]");
  c->add_flag("--stats", a->stats, "at the end, one line per route, identifier and\ndirection");
  c->add_option("--record", a->record, "append every frame to FILE as the lines of\ncan_record_data.csv")->type_name("FILE");
}
void send_options(CLI::App* c, cli_args_t* a) {
  transfer_options(c, a);
  // Required here but optional in replay_options and bridge_options, where the help names a
  // default route instead.
  c->add_option("--route", a->route, "the route the frame goes on")->type_name("R")->required();
  c->add_option("--id", a->id, "the frame's identifier, in hexadecimal")->type_name("ID")->required();
  c->add_flag("--ext", a->ext, "an extended (29-bit) identifier");
  c->add_flag("--fd", a->fd, "a CAN FD frame");
  c->add_option("DATA", a->data, "the frame's data, hexadecimal pairs (none: no\ndata)")->type_name("");
}
void replay_options(CLI::App* c, cli_args_t* a) {
  transfer_options(c, a);
  c->add_option("FILE", a->file, "the candump log to send")->type_name("")->required();
  c->add_option("--route", a->route, "the route of the lines whose interface is no\nroute (default uart1-can1)")
      ->type_name("R");
  c->add_option("--gap", a->gap, "MS milliseconds between frames instead of the\nlog's gaps")->type_name("MS");
}
void bridge_options(CLI::App* c, cli_args_t* a) {
  transfer_options(c, a);
  c->add_option("--slcan", a->slcan, "serve a new pseudo-terminal linked at PATH\n(Linux only)")->type_name("PATH");
  c->add_option("--slcan-tcp", a->slcan_tcp, "serve a TCP listener (HOST 127.0.0.1 unless\ngiven; PORT 0: a free one)")
      ->type_name("[HOST:]PORT");
  c->add_option("--route", a->route, "the route the client's frames go on (default\nuart1-can1)")->type_name("R");
}

// One row of the command table. The options function is called once while the parser is being
// built, whether or not the user picks that command.
struct command_t {
  const char* name;
  const char* about;
  unsigned notes;
  void (*options)(CLI::App* command, cli_args_t* a);
};
// A new command needs a row here and an options function; its subcommand, help notes and typo
// suggestions follow from the row. The order of rows is the order in the help and in the lists of
// owning commands that extra_problem() prints.
const command_t COMMANDS[] = {
    {"ports", "the serial ports found (simulated ones\nincluded): name, path, and what each is (USB ids,\nmaker, serial, by-id name)",
     0, ports_options},
    {"read", "connect, read the configuration, print it or\nsave it", NOTE_PORTS | NOTE_FORM | NOTE_RUN, read_options},
    {"write", "connect, write the file's configuration (its\nmodel), read it back and compare",
     NOTE_PORTS | NOTE_FORM | NOTE_RUN, write_options},
    {"code", "the configuration's code text, as the code view\nshows it", NOTE_FORM, code_options},
    {"diff", "the keys whose values differ", 0, diff_options},
    {"monitor", "transfer mode: one line per frame until Ctrl-C\n(or N frames, or S seconds), then configuration\nmode",
     NOTE_PORTS | NOTE_TRANSFER | NOTE_MONITOR | NOTE_RUN, monitor_options},
    {"send", "transfer mode: send one frame, then\nconfiguration mode",
     NOTE_PORTS | NOTE_TRANSFER | NOTE_SEND | NOTE_RUN, send_options},
    {"replay", "transfer mode: send a candump log's frames in\norder, then configuration mode",
     NOTE_PORTS | NOTE_TRANSFER | NOTE_REPLAY | NOTE_RUN, replay_options},
    {"bridge", "transfer mode: the module as an slcan CAN\ninterface for CAN tools until Ctrl-C, then\nconfiguration mode",
     NOTE_PORTS | NOTE_TRANSFER | NOTE_BRIDGE | NOTE_RUN, bridge_options},
};

// "a", "a and b", "a, b and c"
std::string listed(const std::vector<std::string>& names) {
  std::string out;
  // The separator goes before each name but the first: with three names, the second gets ", " and
  // the third " and "; with two, the second is already the last and gets " and ". No names give an
  // empty text.
  for (size_t i = 0; i < names.size(); i++) out += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
  return out;
}

// Edits (a transposition counts one) from one word to the other.
size_t edits(const std::string& a, const std::string& b) {
  // d[i][j] holds the edits that turn the first i characters of a into the first j of b, so the
  // answer is in the last cell.
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  // The first column and row stand for an empty word on one side: i removals, or j insertions.
  for (size_t i = 0; i <= a.size(); i++) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); j++) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); i++)
    for (size_t j = 1; j <= b.size(); j++) {
      // Takes the cheapest of removing a character, inserting one, or replacing one, where the
      // replacement is free if the two characters are equal.
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      // Two swapped neighbours cost one edit on top of the cell before both. For "sned" and
      // "send", the swap at i = 3, j = 3 gives d[1][1] + 1 = 1, where replacing both letters would
      // cost 2. The tests on i and j keep the indexes from going below zero.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[a.size()][b.size()];
}

// " (did you mean NAME?)" for the name a word is a typo or the beginning of,
// "" when none is that close.
std::string suggestion(const std::string& word, const std::vector<std::string>& names) {
  // Counts the characters after the leading dashes, so "--prot" counts as 4 and not 6. For a word
  // of dashes alone the search returns npos, which the min caps at the word's size, giving 0.
  const size_t typed = word.size() - std::min(word.find_first_not_of('-'), word.size());
  // A short word is within two edits of too many names, so two are allowed only from five typed
  // characters on.
  const size_t allowed = typed >= 5 ? 2 : 1;
  std::string best;
  // Starts one above the limit, so the strict comparison below accepts a name at exactly the
  // allowed distance and rejects anything further.
  size_t best_edits = allowed + 1;
  for (const std::string& name : names) {
    size_t n = edits(word, name);
    // The beginning of a name counts as one edit however much is left to type: "mon" is four
    // insertions from "monitor" and would otherwise be refused. Fewer than three typed characters
    // do not get this treatment.
    if (typed >= 3 && name.size() > word.size() && name.compare(0, word.size(), word) == 0) n = 1;
    // On a tie the earlier name stays: "--slca" is one edit from "--slcan" and, as a beginning,
    // also counts one for "--slcan-tcp", and the first is suggested.
    if (n < best_edits) {
      best = name;
      best_edits = n;
    }
  }
  return best.empty() ? "" : " (did you mean " + best + "?)";
}

// The long option names a word given in `scopes` could have meant.
std::vector<std::string> long_names(const std::vector<const CLI::App*>& scopes) {
  std::vector<std::string> names;
  for (const CLI::App* scope : scopes)
    for (const CLI::Option* o : scope->get_options())
      for (const std::string& l : o->get_lnames()) names.push_back("--" + l);
  return names;
}

// What is wrong with the first word that nothing took, "" when all were taken.
std::string extra_problem(CLI::App& app, const CLI::App* command) {
  // The true asks for the leftovers of the subcommands as well as the program's. Only the first
  // one is reported, since later ones are often just its consequence, such as the value of an
  // unknown option.
  const std::vector<std::string> extras = app.remaining(true);
  if (extras.empty()) return "";
  const std::string& word = extras.front();
  const std::string shown = config_text_shown(word);
  // A lone "-" counts as a plain word here, and the size test also makes the later reads of
  // word[1] valid. With a command chosen, the word is a surplus argument; without one, it is taken
  // for a mistyped command.
  if (word.size() < 2 || word[0] != '-') {
    if (command != nullptr) return "unexpected argument " + shown;
    std::vector<std::string> names;
    for (const command_t& c : COMMANDS) names.push_back(c.name);
    return "unknown command " + shown + suggestion(word, names);
  }
  // -mVALUE and --model=VALUE name the option before the value.
  const std::string name = word[1] == '-' ? word.substr(0, word.find('=')) : word.substr(0, 2);
  const std::string name_shown = config_text_shown(name);
  // The chosen command knows this option and still did not take it, so it stood before the
  // command, as in "--port P read".
  if (command != nullptr && command->get_option_no_throw(name) != nullptr)
    return "option " + name_shown + " goes after the command " + command->get_name();
  std::vector<std::string> owners;
  // The empty filter returns every declared subcommand, whereas get_subcommands() without an
  // argument returns those found in the parse. For "write --model M" the message reads "--model is
  // for read, monitor, send, replay and bridge, not write".
  for (const CLI::App* c : app.get_subcommands({}))
    if (c->get_option_no_throw(name) != nullptr) owners.push_back(c->get_name());
  if (!owners.empty())
    return name_shown + " is for " + listed(owners) + (command != nullptr ? ", not " + command->get_name() : "");
  // The candidates for a suggestion are long names, so a single-dash option is reported without
  // one.
  if (word[1] != '-') return "unknown option " + name_shown;
  std::vector<const CLI::App*> scopes = {&app};
  // The command's own options come first, so on equal distance they win over the program's.
  if (command != nullptr) scopes.insert(scopes.begin(), command);
  return "unknown option " + name_shown + suggestion(name, long_names(scopes));
}

// Relies on count() being the number of values received, before the take-last policy reduces them.
// An option that accepts several values in one use would therefore be reported as given twice. The
// message uses the long name even if -p was typed.
std::string twice_problem(const CLI::App& app, const CLI::App* command) {
  for (const CLI::App* scope : {&app, command})
    if (scope != nullptr)
      for (const CLI::Option* o : scope->get_options())
        if (o->count() > 1) return "option " + o->get_name() + " given twice";
  return "";
}

// The text of an error CLI11 found.
std::string parse_problem(const CLI::ParseError& e, const CLI::App& app, const CLI::App* command, int argc,
                          char** argv) {
  // Lists all the required options of the command, including those already given, instead of the
  // single one CLI11 stopped at: an incomplete send always reads "send needs --port, --route and
  // --id".
  if (dynamic_cast<const CLI::RequiredError*>(&e) != nullptr && command != nullptr) {
    std::vector<std::string> needed;
    for (const CLI::Option* o : command->get_options())
      if (o->get_required()) needed.push_back(o->get_name(o->get_positional(), false));
    return command->get_name() + " needs " + listed(needed);
  }
  // An option that takes a value came last.
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) != nullptr && argc > 1) {
    // The option is found again from the last word of the command line. A minimum of at least one
    // expected value leaves out flags, so "write FILE -p" becomes "option --port needs a value";
    // anything else falls through to CLI11's text.
    const std::string last = argv[argc - 1];
    for (const CLI::App* scope : {&app, command}) {
      const CLI::Option* o = scope != nullptr && last.size() > 1 && last[0] == '-' ? scope->get_option_no_throw(last) : nullptr;
      if (o != nullptr && o->get_expected_min() > 0) return "option " + o->get_name() + " needs a value";
    }
  }
  return config_text_shown(e.what());
}

}  // namespace

// Prints the problem and a pointer to the fitting help on stderr, and returns the usage exit code
// so that a caller can pass it straight on. With command "read" the hint is 'tarnwick-cli read
// --help'; with an empty one it is 'tarnwick-cli --help', which is why the space travels with the
// command name.
int cli_usage_error(const std::string& command, const std::string& what) {
  std::fprintf(stderr, "tarnwick-cli: %s\nTry 'tarnwick-cli %s--help'.\n", what.c_str(),
               command.empty() ? "" : (command + " ").c_str());
  return CLI_EXIT_USAGE;
}

// Returns -1 when the arguments are good and the program should go on; any other value is an exit
// code, with the text already printed. After a usage error the struct may be partly filled.
int cli_args_parse(int argc, char** argv, cli_args_t* a) {
  // The settings that follow have to precede the add_subcommand() calls, because a CLI11
  // subcommand copies its parent's settings, the option defaults among them, when it is created.
  CLI::App app(DESCRIPTION, "tarnwick-cli");
  // A second value is refused by name after the parse, not kept silently.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  // What nothing takes is named after the parse, with the closest name.
  app.allow_extras();
  // Zero commands are accepted so that a bare call reaches the "no command" check below instead of
  // an error in CLI11's words.
  app.require_subcommand(0, 1);
  app.fallthrough();  // the program's options also after the command
  // On Windows too: "/tmp/a.json" and "/dev/ttyUSB0" are files, not options.
  app.allow_windows_style_options(false);
  app.set_help_flag("-h,--help", "this text; COMMAND --help: that command's\noptions and notes");
  app.set_version_flag("--version", std::string("tarnwick-cli ") + TARNWICK_VERSION, "the program's version");
  app.add_option("--workdir", a->workdir,
                 "the folder to work from as the window does from\n"
                 "bin/: the error log goes to DIR/../log (default:\n"
                 "the folder of this program)")
      ->type_name("DIR");
  app.add_flag("-q,--quiet", a->quiet, "no progress on stderr");
  // The option is kept so that the check after the parse can ask whether it was given at all.
  CLI::Option* lang = app.add_option("--lang", a->lang,
                                     "the language of the progress and failure texts\n"
                                     "(default: from LC_ALL, LC_MESSAGES or LANG;\n"
                                     "Chinese unless another language is named there);\n"
                                     "files, JSON and frame lines are the same in both")
                          ->type_name("zh|en");
  app.footer(notes(NOTE_ALL));
  auto formatter = app.get_formatter();
  formatter->label("Usage", "usage");
  formatter->label("SUBCOMMAND", "COMMAND");
  formatter->column_width(28);
  for (const command_t& c : COMMANDS) {
    CLI::App* command = app.add_subcommand(c.name, c.about);
    command->group("Commands");
    command->set_help_flag("-h,--help", "this text");
    command->footer(notes(c.notes));
    c.options(command, a);
  }

  // The command given, also when the parse stopped after it.
  auto chosen = [&app]() -> const CLI::App* {
    return app.get_subcommands().empty() ? nullptr : app.get_subcommands().front();
  };
  std::string problem;
  try {
    // CLI11 handles the help and version flags before it checks for required options, so "read
    // --help" works without a port or model. Both arrive as exceptions derived from ParseError, so
    // their handlers have to stand before the general one.
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    // Asked of the program, but CLI11 passes the call on to the chosen command, so "read --help"
    // prints the help of read.
    std::fputs(app.help().c_str(), stdout);
    return CLI_EXIT_OK;
  } catch (const CLI::CallForVersion& e) {
    std::printf("%s\n", e.what());
    return CLI_EXIT_OK;
  } catch (const CLI::ParseError& e) {
    // Held back rather than reported at once, because the checks below may find a better
    // explanation. "read --prot P" fails in CLI11 for missing required options, while the leftover
    // word gives "unknown option --prot (did you mean --port?)".
    problem = parse_problem(e, app, chosen(), argc, argv);
  }
  const CLI::App* command = chosen();
  // A word nothing took or an option given twice is what went wrong first.
  std::string first = extra_problem(app, command);
  if (first.empty()) first = twice_problem(app, command);
  // An empty one too: the environment decides only when none is given.
  ui_lang_t chosen_lang;
  // Only the verdict of lang_parse() is used: the parsed value is dropped and a->lang keeps the
  // text as typed.
  if (first.empty() && lang->count() > 0 && !lang_parse(a->lang.c_str(), &chosen_lang)) first = "--lang is zh or en";
  if (!first.empty()) problem = first;
  if (problem.empty() && command == nullptr) problem = "no command";
  // Set before the error return so that the hint in the usage error names the command's own help.
  if (command != nullptr) a->command = command->get_name();
  if (!problem.empty()) return cli_usage_error(a->command, problem);
  return -1;
}
