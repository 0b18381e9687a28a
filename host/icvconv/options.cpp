// The command line: options, their checks, --help and --version.
#include "icvconv.h"
#include "icv_module.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <getopt.h>

#ifndef ICVCONV_VERSION
// Stands in when the build passes no version of its own, so that print_version always has a string
// to print.
#define ICVCONV_VERSION "unknown"
#endif

namespace icvconv {

namespace {

// The undocumented --buffer-size accepts up to this.
constexpr size_t max_buffer_size = 64 * 1024 * 1024;

// The whole text is one printf format: a literal percent sign must be doubled, as in FROM%%TO.so,
// and each %s takes its argument from the end of the call in order: the program name, the default
// module directory, the configured one.
void print_help() {
    std::printf("Usage: %s -f FROM -t TO [OPTION...] [FILE...]\n"
                "Convert the text of each FILE (or standard input) from codeset FROM to TO\n"
                "with the icv module FROM%%TO.so, and write it to standard output.\n"
                "With no FILE, or when FILE is -, read standard input.\n"
                "\n"
                "Codesets:\n"
                "  -f, --from-code=NAME     codeset of the input (e.g. MS-CP949, CP949)\n"
                "  -t, --to-code=NAME       codeset of the output (e.g. UTF-8)\n"
                "  -l, --list               list the modules found, as FROM -> TO with the\n"
                "                           aliases of each name, and exit\n"
                "      --module-dir=DIR     look for modules only in DIR\n"
                "\n"
                "Output:\n"
                "  -o, --output=FILE        write to FILE as the conversion goes; when FILE is\n"
                "                           also an input, it is replaced only when the whole\n"
                "                           conversion succeeded\n"
                "      --dump               print the output as lines of input offset, U+XXXX\n"
                "                           and the character (UTF-8); for a Unicode target\n"
                "      --check              write nothing; report each illegal sequence of each\n"
                "                           FILE as FILE:LINE:COLUMN, or 'ok', and a summary\n"
                "                           (-t defaults to UTF-8)\n"
                "\n"
                "Illegal input:\n"
                "  -c                       drop illegal input (same as --illegal=discard)\n"
                "      --illegal=MODE       stop (default): stop with an error;\n"
                "                           discard: drop it; replace: write '?';\n"
                "                           hex: write IL--XX for each byte XX\n"
                "      --restore-hex=WHAT   turn IL--XX (illegal), NI--XX (non-id) or both\n"
                "                           (both) in the input back into byte XX\n"
                "\n"
                "Characters the target lacks (-t TO//TRANSLIT and TO//IGNORE also work):\n"
                "      --non-identical=MODE stop (default): stop with an error naming it;\n"
                "                           discard: drop it; hex: write NI--XX for each\n"
                "                           byte XX; replace: write '?'; translit: a close\n"
                "                           equivalent when one is known, else '?'\n"
                "      --translit           same as --non-identical=translit\n"
                "\n"
                "String mode:\n"
                "      --string             convert each file as one string (reads it whole);\n"
                "                           only --illegal=stop or --illegal=replace\n"
                "      --skip-nul           with --string: drop NUL characters\n"
                "      --keep-bom           keep a leading byte-order mark of UTF-8 or UTF-16\n"
                "                           input for a target that is no Unicode form\n"
                "\n"
                "Parallel runs and trees:\n"
                "  -j, --jobs=N             use N threads (default: the cores this process\n"
                "                           may use); a large file is cut at newlines into\n"
                "                           pieces, several files are converted at once; the\n"
                "                           result is the same as with -j 1\n"
                "      --in-place           replace each FILE by its conversion, atomically\n"
                "      --output-dir=DIR     write the conversion of each FILE under DIR\n"
                "  -r, --recursive          with --in-place or --output-dir: every regular\n"
                "                           file under each directory FILE\n"
                "  -L, --dereference        follow symbolic links in trees\n"
                "      --binary             also convert files that look binary (a NUL byte\n"
                "                           in the first block), which are otherwise skipped\n"
                "      --report=json        one JSON object per file on standard output\n"
                "\n"
                "Messages:\n"
                "  -s, --silent             no messages about illegal or incomplete input, no\n"
                "                           warnings, no progress line\n"
                "      --no-progress        never show the progress line\n"
                "  -h, --help               show this help and exit\n"
                "  -V, --version            show the version and exit\n"
                "\n"
                "Codeset names may be given in any case, or by an alias that -l shows.\n"
                "Modules are looked for in the directories of ICV_MODULE_PATH (colon-separated),\n"
                "then in %s (beside the library), then in the configured directory,\n"
                "%s.\n"
                "Exit status: 0 on success, 1 on a conversion or input/output error, 2 on a\n"
                "usage error.\n",
                prog, icv_default_module_dir(), ICV_CONFIGURED_MODULE_DIR);
}

void print_version() {
    std::printf("%s (icv host) %s\n"
                "Module interface version %d; default module directory %s\n",
                prog, ICVCONV_VERSION, ICV_LIB_VERSION, icv_default_module_dir());
}

// The status after text for standard output: a full disk or a closed pipe
// must not pass for success.
int written_out() {
    // The flush comes first because printf may only have filled a buffer, and the disk or pipe
    // refuses the text when it is really written. ferror also catches a write that failed earlier,
    // while the buffer was being emptied, even if this last flush succeeds.
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return exit_ok;
    message("write error: %s", std::strerror(errno));
    return exit_failure;
}

// Values for long options that have no short letter. They start at 256, above any character
// getopt_long can return for a short option, so one switch can serve both: opt_illegal is 257 and
// cannot be mistaken for a letter.
enum : int {
    opt_module_dir = 256,
    opt_illegal,
    opt_restore_hex,
    opt_translit,
    opt_non_identical,
    opt_string,
    opt_skip_nul,
    opt_keep_bom,
    opt_dump,
    opt_no_progress,
    opt_buffer_size,
    opt_check,
    opt_piece_size,
    opt_in_place,
    opt_output_dir,
    opt_binary,
    opt_report,
};

// The third field is null in each row, which makes getopt_long return the fourth: --jobs comes
// back as 'j', just like -j. A new long option needs a row here and a case in take_option.
// getopt_long also accepts unambiguous abbreviations, so a new name can make a prefix that worked
// before ambiguous. The row of nulls ends the table and must stay last.
const struct option longopts[] = {
    {"from-code", required_argument, nullptr, 'f'},
    {"to-code", required_argument, nullptr, 't'},
    {"output", required_argument, nullptr, 'o'},
    {"list", no_argument, nullptr, 'l'},
    {"silent", no_argument, nullptr, 's'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"module-dir", required_argument, nullptr, opt_module_dir},
    {"illegal", required_argument, nullptr, opt_illegal},
    {"restore-hex", required_argument, nullptr, opt_restore_hex},
    {"translit", no_argument, nullptr, opt_translit},
    {"non-identical", required_argument, nullptr, opt_non_identical},
    {"string", no_argument, nullptr, opt_string},
    {"skip-nul", no_argument, nullptr, opt_skip_nul},
    {"keep-bom", no_argument, nullptr, opt_keep_bom},
    {"dump", no_argument, nullptr, opt_dump},
    {"no-progress", no_argument, nullptr, opt_no_progress},
    {"check", no_argument, nullptr, opt_check},
    {"jobs", required_argument, nullptr, 'j'},
    {"recursive", no_argument, nullptr, 'r'},
    {"dereference", no_argument, nullptr, 'L'},
    {"in-place", no_argument, nullptr, opt_in_place},
    {"output-dir", required_argument, nullptr, opt_output_dir},
    {"binary", no_argument, nullptr, opt_binary},
    {"report", required_argument, nullptr, opt_report},
    // Undocumented: small pieces let tests cut a small input many times.
    {"piece-size", required_argument, nullptr, opt_piece_size},
    // Undocumented: small buffers let tests put character boundaries
    // anywhere.
    {"buffer-size", required_argument, nullptr, opt_buffer_size},
    {nullptr, 0, nullptr, 0},
};

// The table has no word for Illegal::unset, so --illegal=stop stays distinct from no --illegal at
// all. check_combination depends on that: -c alone is fine, while -c with --illegal=stop is a
// conflict.
Illegal parse_illegal(std::string_view arg) {
    static constexpr Choice<Illegal> modes[] = {{"stop", Illegal::stop},
                                                {"discard", Illegal::discard},
                                                {"replace", Illegal::replace},
                                                {"hex", Illegal::hex}};
    return choose(arg, modes, "--illegal mode");
}

// The results are flag bits that Options::flags passes on unchanged, which is why "both" is simply
// the two bits or-ed together.
int parse_restore(std::string_view arg) {
    static constexpr Choice<int> what[] = {
        {"illegal", ICV_RESTORE_HEX_ILLEGAL},
        {"non-id", ICV_RESTORE_HEX_NON_ID},
        {"both", ICV_RESTORE_HEX_ILLEGAL | ICV_RESTORE_HEX_NON_ID}};
    return choose(arg, what, "--restore-hex value");
}

// A count from 1 to `max` for the option `what`.
size_t parse_count(std::string_view arg, const char *what, size_t max) {
    // from_chars takes plain decimal digits only: no leading space and no sign. A number too large
    // for size_t comes back as an error in ec, not wrapped round.
    size_t n = 0;
    auto [end, ec] = std::from_chars(arg.data(), arg.data() + arg.size(), n);
    // Comparing `end` with the end of the argument refuses trailing text: "64k" parses as 64 but
    // stops before the k. Zero is refused here as well, so callers may rely on a count of at least
    // 1.
    if (ec != std::errc() || end != arg.data() + arg.size() || n == 0 || n > max)
        usage_error("invalid %s '%s' (1 to %zu)", what, optarg, max);
    return n;
}

size_t parse_buffer_size(std::string_view arg) {
    return parse_count(arg, "--buffer-size", max_buffer_size);
}

// Second half of take_option's switch, which passes its argument on. An option handled here must
// also be among the case labels there, or it is taken for an unknown one; an option listed there
// but not here would be accepted and do nothing.
void take_parallel_option(Options &o, int c, std::string_view arg) {
    switch (c) {
    // The limit of 4096 also makes the narrowing to unsigned lossless.
    case 'j': o.jobs = static_cast<unsigned>(parse_count(arg, "-j count", 4096)); break;
    case 'r': o.recursive = true; break;
    case 'L': o.dereference = true; break;
    case opt_in_place: o.in_place = true; break;
    case opt_output_dir: o.output_dir = optarg; break;
    case opt_binary: o.binary = true; break;
    case opt_report:
        if (arg != "json") usage_error("invalid --report format '%s' (json)", optarg);
        o.json_report = true;
        break;
    // With SIZE_MAX as the limit, only zero, text that is no number and a value that overflows
    // size_t are refused.
    case opt_piece_size: o.piece_size = parse_count(arg, "--piece-size", SIZE_MAX); break;
    }
}

// Applies one option that getopt_long returned.
void take_option(Options &o, int c, char **argv) {
    // optarg is null for an option that takes no argument, and a string_view must not be built
    // from a null pointer; such options get an empty view.
    std::string_view arg = optarg ? optarg : "";
    switch (c) {
    // Names are kept as pointers into argv, not copied, so argv has to outlive the Options.
    case 'f': o.from = optarg; break;
    case 't':
        // o.to and optarg point at the same characters, so when take_target_suffixes ends the
        // string early, o.to becomes shorter too: for "MS-CP949//TRANSLIT" it then reads
        // "MS-CP949", and o.non_identical is translit.
        o.to = optarg;
        take_target_suffixes(o, optarg);
        break;
    case 'o': o.output = optarg; break;
    case 'l': o.list = true; break;
    case opt_check: o.check = true; break;
    // Only noted here and merged into o.illegal by check_combination, once every option has been
    // seen; so -c and --illegal are compared the same way whichever comes first.
    case 'c': o.discard_c = true; break;
    case 's': o.silent = true; break;
    // Exits from within the option loop, so help and version need neither -f nor -t, and whatever
    // follows on the command line is not looked at.
    case 'h': print_help(); std::exit(written_out());
    case 'V': print_version(); std::exit(written_out());
    case opt_module_dir: o.module_dir = optarg; break;
    case opt_illegal: o.illegal = parse_illegal(arg); break;
    // An assignment, not an or: after --restore-hex=illegal --restore-hex=non-id only the second
    // holds, and "both" is the way to ask for the two.
    case opt_restore_hex: o.restore = parse_restore(arg); break;
    case opt_translit: o.translit = true; break;
    case opt_non_identical: {
        const NonIdentical n = parse_non_identical(arg);
        // A suffix of -t may have set the mode already, so -t MS-CP949//TRANSLIT
        // --non-identical=hex is refused here; in the opposite order set_mode refuses it. Giving
        // the same mode twice is allowed.
        if (o.non_identical != NonIdentical::unset && o.non_identical != n)
            usage_error("--non-identical=%s conflicts with the mode given before", optarg);
        o.non_identical = n;
        break;
    }
    case opt_string: o.string_mode = true; break;
    case opt_skip_nul: o.skip_nul = true; break;
    case opt_keep_bom: o.keep_bom = true; break;
    case opt_dump: o.dump = true; break;
    case opt_no_progress: o.no_progress = true; break;
    case opt_buffer_size: o.buffer_size = parse_buffer_size(arg); break;
    case 'j':
    case 'r':
    case 'L':
    case opt_in_place:
    case opt_output_dir:
    case opt_binary:
    case opt_report:
    case opt_piece_size: take_parallel_option(o, c, arg); break;
    case ':':
        if (optopt != 0) usage_error("option '-%c' requires an argument", optopt);
        usage_error("option '%s' requires an argument", argv[optind - 1]);
    default:
        if (optopt != 0) usage_error("invalid option -- '%c'", optopt);
        usage_error("unrecognized option '%s'", argv[optind - 1]);
    }
}

// --check writes no text, so what shapes the text has no place beside it.
// Without -t it converts to UTF-8, which every source has a way into.
void check_check(Options &o) {
    if (o.output != nullptr) usage_error("--check writes no text; it cannot be combined with -o");
    // Any explicit mode is refused, even --illegal=stop, because only unset passes. A target
    // written TO//IGNORE is refused too, since that suffix sets discard_c.
    if (o.illegal != Illegal::unset || o.discard_c)
        usage_error("--check reports illegal input; it cannot be combined with -c or --illegal");
    if (o.restore != 0 || o.string_mode || o.dump || o.translit)
        usage_error("--check cannot be combined with --restore-hex, --string, --dump or "
                    "--translit");
    if (o.to == nullptr) o.to = "UTF-8";
}

// Refuses options that are missing or that cannot go together.
void check_combination(Options &o) {
    if (o.from == nullptr) usage_error("no source codeset given (-f FROM)");
    // Has to come before the test for a missing target, because check_check fills in UTF-8 when -t
    // was not given.
    if (o.check) check_check(o);
    if (o.to == nullptr) usage_error("no target codeset given (-t TO)");
    // From here on o.illegal alone carries the choice, and flags() reads nothing else for it. -c
    // with --illegal=discard agrees and passes; -c with --illegal=replace does not.
    if (o.discard_c) {
        if (o.illegal != Illegal::unset && o.illegal != Illegal::discard)
            usage_error("-c conflicts with the --illegal mode given");
        o.illegal = Illegal::discard;
    }
    // The same merge for --translit. A mode left by a suffix of -t counts as given, so -t
    // TO//IGNORE --translit is a conflict.
    if (o.translit) {
        if (o.non_identical != NonIdentical::unset && o.non_identical != NonIdentical::translit)
            usage_error("--translit conflicts with the --non-identical mode given");
        o.non_identical = NonIdentical::translit;
    }
    // The default is filled in only after the conflict tests above, which need unset to mean that
    // nothing was chosen. The --string test below relies on it in turn, as it accepts just stop
    // and replace.
    if (o.non_identical == NonIdentical::unset) o.non_identical = NonIdentical::stop;
    if (o.skip_nul && !o.string_mode) usage_error("--skip-nul needs --string");
    // Placed after the merges so that the short forms are caught as well: -c has become
    // Illegal::discard and --translit has become NonIdentical::translit by now.
    if (o.string_mode) {
        // Names the refused modes rather than the allowed ones because o.illegal, unlike
        // o.non_identical, may still be unset here, which counts as stop.
        if (o.illegal == Illegal::discard || o.illegal == Illegal::hex)
            usage_error("--string supports only --illegal=stop or --illegal=replace");
        if (o.restore != 0) usage_error("--string cannot be combined with --restore-hex");
        if (o.non_identical != NonIdentical::stop && o.non_identical != NonIdentical::replace)
            usage_error("--string supports only --non-identical=stop or --non-identical=replace");
    }
    if (o.dump) {
        if (o.restore != 0)
            usage_error("--dump cannot be combined with --restore-hex, whose output may hold "
                        "bytes outside 4-byte units");
        if (o.string_mode) usage_error("--dump cannot be combined with --string");
    }
}

} // namespace

// Builds the module's flag word from three independent parts. With -c and --restore-hex=both it is
// the two restore bits and ICV_DISCARD_ILLEGAL, while non-identical stop adds 0. It does not look
// at discard_c or translit, so it is right only after check_combination has merged them.
int Options::flags() const {
    int f = restore | non_identical_flags(non_identical);
    switch (illegal) {
    case Illegal::discard: f |= ICV_DISCARD_ILLEGAL; break;
    case Illegal::replace: f |= ICV_REPLACE_ILLEGAL; break;
    case Illegal::hex: f |= ICV_HEX_ILLEGAL; break;
    // stop and unset both add no bit.
    default: break;
    }
    return f;
}

// Works in three steps: the loop records each option, the operands are collected, and only then
// are combinations judged, so the order of options on the command line does not decide what is a
// conflict.
Options parse_args(int argc, char **argv) {
    Options o;
    // Silences getopt's own messages, so that usage_error words them all.
    opterr = 0;
    int c;
    // The leading colon makes getopt_long return ':' for a missing argument, apart from '?' for an
    // unknown option. No index pointer is needed, since the returned value alone identifies the
    // option.
    while ((c = getopt_long(argc, argv, ":f:t:o:lcshVj:rL", longopts, nullptr)) != -1)
        take_option(o, c, argv);
    // Must follow the loop: optind is final only then, and GNU getopt_long moves operands behind
    // the options as it goes, so "a.txt -f X -t Y" still yields a.txt here.
    for (int i = optind; i < argc; ++i)
        o.files.push_back(argv[i]);
    // Listing needs no codesets, so it skips the checks. The Options returned this way may have
    // null from and to, an unset non_identical and an empty file list.
    if (o.list) return o;
    check_combination(o);
    check_parallel(o);
    // Added after check_parallel, which therefore sees only the operands the user really gave.
    // Past this point the list is never empty, and "-" is the name that Output's search for the
    // input also takes for standard input.
    if (o.files.empty()) o.files.push_back("-");
    return o;
}

} // namespace icvconv
