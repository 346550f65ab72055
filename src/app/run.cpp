#include "app/run.h"

#include <cstdio>

#include <unistd.h>

#include "app/dispatch.h"
#include "app/long_options.h"
#include "app/options.h"
#include "app/usage.h"
#include "base/files.h"
#include "base/io.h"
#include "base/messages.h"
#include "base/run_state.h"
#include "base/run_steps.h"
#include "base/settings.h"
#include "base/version.h"
#include "filters/filters.h"
#include "geo/datum.h"
#include "base/text_helpers.h"
#include "lowrance/lowrance_words.h"
#include "serial/link_state.h"
#include "store/cleaning.h"
#include "store/record.h"
#include "store/session.h"
#include "store/stores.h"
#include "streetatlas/framing.h"
#include "text/text_reader.h"
#include "text/text_writer.h"

namespace tesk {

RunState run;

namespace {

// The terminal's title; only when standard error is a terminal, so that the
// escape sequence never lands in redirected output.
void set_console_title(const char* title) {
    if (::isatty(STDERR_FILENO)) std::fprintf(stderr, "\033]0;%s\007", title);
}

void open_log_file() {
    if (settings.log_file_name.empty()) return;
    run.log_file = std::fopen(settings.log_file_name.c_str(), "wb");
    if (!run.log_file) {
        // Logging stays off; the run goes on without it.
        std::fprintf(stderr, "Error opening file:'%s'\n", settings.log_file_name.c_str());
        return;
    }
    std::fprintf(run.log_file, "Program version: %s%s%s\r\n", kVersionMajor, kVersionMinor, kVersionPlatform);
}

void read_inputs(Session& session, void (*reader)(Session& session)) {
    CurrentRecord& current = session.record;
    for (std::size_t i = 1; i <= run.input_list.size(); ++i) {
        if (!reader) {
            dispatch_input(session, i);
            continue;
        }
        // The reader given names what the input is, as a recognised input
        // word would: the outputs are written from what it read.
        run.input_path = run.input_list[i - 1];
        ++run.inputs_recognized;
        open_input(current);
        reader(session);
        close_input();
    }
}

void sort_stores(Stores& stores) {
    if (stores.waypoint_count() > 1 && !settings.keep_order) sort_and_dedupe(stores.waypoints);
    if (stores.proximity_count() > 1) {
        sort_and_dedupe(stores.proximities);
        report_shared_names(stores.proximities, "proximity waypoints");
    }
}

// First pass: Lowrance/Eagle uploads only; second pass: everything else.
void write_outputs(Session& session, bool lowrance_pass) {
    for (std::size_t i = 1; i <= run.output_list.size(); ++i)
        if (is_lowrance_word(run.output_list[i - 1]) == lowrance_pass) dispatch_output(session, i);
}

// The map framing serves the Street Atlas writers only; it reads every stored
// position (the whole track temp file too), so it is skipped when no output is
// a Street Atlas file.
bool street_atlas_output_requested() {
    for (const std::string& word : run.output_list) {
        const std::string extension = file_extension(word);
        const FormatRow* row = extension.empty() ? nullptr : find_format_by_extension(extension);
        if (row && row->street_atlas) return true;
    }
    return false;
}

void write_console_text(CurrentRecord& current, Stores& stores) {
    if (settings.console_text_output == 0) return;
    Output& console = Output::console();
    write_text_file(current, stores, console);
    console.close();
    settings.console_text_output = 0;
}

}  // namespace

namespace {

// The lower layers reach the top only through hooks installed here: the
// native text reader hands its in-file option lines to the options, and --help
// prints the help made from every table.
void connect_layers() {
    set_option_line_hook(&apply_option_line);
    set_help_printer(&show_long_help);
}

}  // namespace

namespace {

// The run's own state: its input and log files close.
void reset_run() {
    close_stream(run.input_file);
    if (run.log_file) std::fclose(run.log_file);
    run = RunState{};
}

const RunResetStep reset_at_start{&reset_run, ResetPhase::base};

}  // namespace

void reset_run_state() {
    connect_layers();
    // The base's state first, then every module's (the serial port closes its
    // device), then what an earlier run left registered is done.
    run_reset_steps();
}

void init() {
    connect_layers();
    set_console_title("zevuz Windows Version");
    set_datum_pair("WGS-84", "WGS-84");
}

void convert_store(Session& session, void (*reader)(Session& session)) {
    CurrentRecord& current = session.record;
    Stores& stores = session.stores;
    read_inputs(session, reader);
    apply_filters(current, stores);
    sort_stores(stores);
    print_requested_statistics(stores);
    // A run that only asks for the statistics prints nothing else.
    if (settings.output_count == 0 && !statistics_requested()) ++settings.console_text_output;
    stores.in_route = false;
    clean_proximity(stores);
    if (stores.tracks_in_file() && !rewind_track_temp_file(stores)) {
        std::fputs("Cannot open trk temp file for reading\n", stderr);
        stores.track_count = 0;
    }
    if (street_atlas_output_requested()) frame_map(stores);

    write_outputs(session, true);
    prune_route_waypoints(stores);
    // What is left of the waypoints: same-named points at different places
    // were all kept (with -s every waypoint was).
    if (!settings.keep_order) report_shared_names(stores.waypoints, "waypoints");
    write_console_text(current, stores);
    write_outputs(session, false);
}

void run_program(const std::vector<std::string>& words) {
    run.program_path = words.empty() ? std::string("tesk") : words[0];
    install_signal_handlers();
    if (words.size() < 2) show_usage();
    init();
    // The run's record and stores, handed to the in-file options and to
    // every reader and writer. Static, so that nothing that points at them
    // (the end steps terminate runs, a receiver's transfer state) outlives
    // them, even when a test's run leaves this frame by an exception.
    static CurrentRecord current;
    static Stores stores;
    static Session session{current, stores};
    const SessionRegistration registered(session);
    // A run made before in the same process (tests) left its records here.
    reset_current_record();
    reset_stores();
    scan_command_line(session.record, session.stores, words);
    open_log_file();

    convert_store(session);

    if (link_state.port_open) close_port();
    release_track_temp_file(stores);
    // A receiver that went silent in a transfer that was not fatal, or that
    // went away while it was logged (what it sent was written): what was
    // asked of it has not been done.
    const bool receiver_failed = link_state.receiver_silent || run.input_incomplete;
    terminate(receiver_failed && run.input_failure == 0 ? kExitReceiverSilent : run_exit_code());
}

}  // namespace tesk
