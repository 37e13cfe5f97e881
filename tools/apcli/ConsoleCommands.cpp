// CConsoleCommands: the console's commands and its live view.
#include "tools/apcli/ConsoleCommands.h"

#include "calls/LineState.h"
#include "directors/ap/APProtocol.h"

#include <charconv>
#include <iomanip>
#include <ostream>
#include <sstream>

using namespace ap;

namespace {

// The words of the line; a word in double quotes may hold spaces ("Studio A").
std::vector<std::string> SplitWords(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream stream(line);
    // std::quoted drops the quotes: join "Studio A" pw gives join, Studio A and pw.
    for (std::string word; stream >> std::quoted(word);)
        words.push_back(word);
    return words;
}

bool ParseNumber(const std::string& text, int64_t& value) {
    const char* end = text.data() + text.size();
    const auto [rest, error] = std::from_chars(text.data(), end, value);
    // The whole text must be a number: "12x", "" and "+5" are refused.
    return error == std::errc() && rest == end;
}

const char* TextOr(const CTaggedRecord& record, uint32_t tag) {
    const char* text = record.GetString(tag);
    return text != nullptr ? text : "";
}

// The part of the line after its first n words.
std::string RestAfterWords(const std::string& line, size_t n) {
    // Each step skips blanks, then one word; "text 1 2 hello  world" with n 3 gives "hello  world"
    // with its spacing kept.
    size_t position = 0;
    for (size_t i = 0; i < n; ++i) {
        position = line.find_first_not_of(" \t", position);
        position = line.find_first_of(" \t", position);
        if (position == std::string::npos)
            return "";
    }
    const size_t start = line.find_first_not_of(" \t", position);
    return start == std::string::npos ? "" : line.substr(start);
}

}  // namespace

CConsoleCommands::CConsoleCommands(CAPConsole& console, std::ostream& out, std::ostream& err)
    : m_console(console), m_out(out), m_err(err) {
    // The handler captures this, so these commands must outlive every Ask and Listen on the
    // console.
    m_console.SetNotificationHandler([this](const CTaggedRecord& notification) { OnNotification(notification); });
}

const char* CConsoleCommands::Help() {
    return "Commands (one per argument, or one per line on standard input; a name with spaces\n"
           "goes in double quotes):\n"
           "  shows                     list the shows, running ones first\n"
           "  hosts SHOW                list the hubs a show may run on\n"
           "  hostshows HOST            list the shows offered on a hub\n"
           "  join SHOW [PASS [HOST]]   connect to a running show (HOST: where it runs)\n"
           "  change SHOW [PASS]        change the studio to another show\n"
           "  directors                 list the directors of the show's studio\n"
           "  producer NAME             attach to the director NAME\n"
           "  talent                    attach as a talent of its own\n"
           "  line LINE COLUMN          press a line button\n"
           "  hold COLUMN | drop COLUMN press hold or drop (COLUMN -1: a producer's ready hold)\n"
           "  dial KEYS                 dial the keys (0-9, *, #)\n"
           "  next | busyall | mute | record | speaker | transfer | update\n"
           "  delaydump down|up         press or release delay dump\n"
           "  text TYPE LINE TEXT...    send a text\n"
           "  watch [SECONDS [COUNT]]   print each line-state change until SECONDS have passed\n"
           "                            or COUNT changes were printed (0: no limit)\n";
}

CommandResult CConsoleCommands::Connect(const std::string& user, const std::string& password) {
    CTaggedRecord request = m_console.MakeRequest(REQ_CONNECT);
    // A string the record refuses counts as a usage error, with nothing sent.
    if (!request.SetString(tag::USER, user.c_str()) || !request.SetString(tag::PASS, password.c_str()))
        return CommandResult::Usage;
    return Finish(m_console.Ask(request));
}

CommandResult CConsoleCommands::Run(const std::string& line) {
    const Words words = SplitWords(line);
    // An empty line and a line whose first word starts with # do nothing.
    if (words.empty() || words[0][0] == '#')
        return CommandResult::Done;
    const std::string& name = words[0];
    if (name == "shows")
        return Shows();
    if (name == "hosts")
        return Hosts(words);
    if (name == "hostshows")
        return HostShows(words);
    if (name == "join")
        return Join(words);
    if (name == "change")
        return Change(words);
    if (name == "directors")
        return Directors();
    if (name == "producer")
        return Attach(words, false);
    if (name == "talent")
        return Attach(words, true);
    if (name == "line")
        return Button(REQ_LINE_BUTTON, words, 2);
    if (name == "hold")
        return Button(REQ_HOLD_BUTTON, words, 1);
    if (name == "drop")
        return Button(REQ_DROP_BUTTON, words, 1);
    if (name == "dial")
        return Dial(words);
    if (name == "next")
        return Button(REQ_NEXT_BUTTON, words, 0);
    if (name == "busyall")
        return Button(REQ_BUSY_ALL_BUTTON, words, 0);
    if (name == "mute")
        return Button(REQ_MUTE_BUTTON, words, 0);
    if (name == "record")
        return Button(REQ_RECORD_BUTTON, words, 0);
    if (name == "speaker")
        return Button(REQ_SPEAKER_BUTTON, words, 0);
    if (name == "transfer")
        return Button(REQ_TRANSFER_BUTTON, words, 0);
    if (name == "update")
        return Button(REQ_UPDATE_ALL, words, 0);
    if (name == "delaydump")
        return Button(REQ_DELAY_DUMP_BUTTON, words, 0);
    if (name == "text")
        return Text(words, line);
    if (name == "watch")
        return Watch(words);
    m_err << "apcli: unknown command '" << name << "' (see --help)\n";
    return CommandResult::Usage;
}

CommandResult CConsoleCommands::Usage(const std::string& usage) {
    m_err << "usage: " << usage << '\n';
    return CommandResult::Usage;
}

CommandResult CConsoleCommands::Finish(const SAPReply& reply) {
    if (!reply.received) {
        m_err << "apcli: the connection closed\n";
        return CommandResult::Closed;
    }
    // Any success code for a known request counts as success; anything else is a refusal, printed
    // on the error stream.
    if (reply.code >= SuccessCode(0) && reply.code <= SuccessCode(kRequestCount - 1)) {
        m_out << "ok " << reply.code << ' ' << reply.text << std::endl;
        return CommandResult::Done;
    }
    m_err << "error " << reply.code << ' ' << reply.text << '\n';
    return CommandResult::Refused;
}

CommandResult CConsoleCommands::Shows() {
    const SAPReply reply = m_console.Ask(m_console.MakeRequest(REQ_ENUMERATE_SHOWS));
    for (const CTaggedRecord& item : reply.items) {
        // Items without a show name are skipped.
        if (TextOr(item, tag::SHOW)[0] == '\0')
            continue;
        m_out << "show name=" << TextOr(item, tag::SHOW) << " host=" << TextOr(item, tag::HOST)
              << " active=" << item.GetInt(tag::ACTV) << " password=" << item.GetInt(tag::PASS) << '\n';
    }
    return Finish(reply);
}

// Sends a fresh enumeration and returns the host of the first running show with this name, or ""
// when none is running.
std::string CConsoleCommands::FindShowHost(const std::string& show) {
    const SAPReply reply = m_console.Ask(m_console.MakeRequest(REQ_ENUMERATE_SHOWS));
    for (const CTaggedRecord& item : reply.items) {
        if (show == TextOr(item, tag::SHOW) && item.GetInt(tag::ACTV) == 1)
            return TextOr(item, tag::HOST);
    }
    return "";
}

CommandResult CConsoleCommands::Hosts(const Words& words) {
    return ListNames(words, REQ_ENUMERATE_HOSTS_FOR_SHOW, tag::SHOW, tag::HOST, "host", "hosts SHOW");
}

CommandResult CConsoleCommands::HostShows(const Words& words) {
    return ListNames(words, REQ_ENUMERATE_SHOWS_FOR_HOST, tag::HOST, tag::SHOW, "show", "hostshows HOST");
}

// Shared by hosts and hostshows: sends the one name under askTag and prints each item's name under
// nameTag.
CommandResult CConsoleCommands::ListNames(const Words& words, int32_t request, uint32_t askTag, uint32_t nameTag,
                                          const char* label, const char* usage) {
    if (words.size() != 2)
        return Usage(usage);
    CTaggedRecord record = m_console.MakeRequest(request);
    if (!record.SetString(askTag, words[1].c_str()))
        return CommandResult::Usage;
    const SAPReply reply = m_console.Ask(record);
    for (const CTaggedRecord& item : reply.items) {
        if (TextOr(item, nameTag)[0] != '\0')
            m_out << label << " name=" << TextOr(item, nameTag) << '\n';
    }
    return Finish(reply);
}

CommandResult CConsoleCommands::Join(const Words& words) {
    if (words.size() < 2 || words.size() > 4)
        return Usage("join SHOW [PASS [HOST]]");
    const std::string password = words.size() > 2 ? words[2] : "";
    // Without HOST, the host is looked up among the running shows; if the show is not running, an
    // empty host is sent.
    const std::string host = words.size() > 3 ? words[3] : FindShowHost(words[1]);
    CTaggedRecord request = m_console.MakeRequest(REQ_CONNECT_TO_SHOW);
    if (!request.SetString(tag::SHOW, words[1].c_str()) || !request.SetString(tag::PASS, password.c_str()) ||
        !request.SetString(tag::HOST, host.c_str()))
        return CommandResult::Usage;
    const SAPReply reply = m_console.Ask(request);
    for (const CTaggedRecord& item : reply.items) {
        if (static_cast<int32_t>(item.GetId()) == MSG_SHOW_INFO)
            m_out << "show-info lines=" << item.GetInt(tag::NLIN) << " hybrids=" << item.GetInt(tag::NHYB) << '\n';
    }
    // On success the show's name becomes the studio shown in line output, and caller ids from the
    // previous show are forgotten.
    if (reply.received && reply.code == SuccessCode(REQ_CONNECT_TO_SHOW)) {
        m_studio = words[1];
        m_callerIds.clear();
    }
    return Finish(reply);
}

CommandResult CConsoleCommands::Change(const Words& words) {
    if (words.size() < 2 || words.size() > 3)
        return Usage("change SHOW [PASS]");
    CTaggedRecord request = m_console.MakeRequest(REQ_CHANGE_SHOW);
    if (!request.SetString(tag::SHOW, words[1].c_str()) ||
        !request.SetString(tag::PASS, words.size() > 2 ? words[2].c_str() : ""))
        return CommandResult::Usage;
    const SAPReply reply = m_console.Ask(request);
    if (reply.received && reply.code == SuccessCode(REQ_CHANGE_SHOW))
        m_studio = words[1];
    return Finish(reply);
}

CommandResult CConsoleCommands::Directors() {
    const SAPReply reply = m_console.Ask(m_console.MakeRequest(REQ_ENUMERATE_DIRECTORS));
    for (const CTaggedRecord& item : reply.items) {
        if (TextOr(item, tag::DNAM)[0] == '\0')
            continue;
        m_out << "director name=" << TextOr(item, tag::DNAM)
              << " mode=" << (item.GetInt(tag::TLNT) ? "talent" : "producer") << " free=" << item.GetInt(tag::FREE)
              << '\n';
    }
    return Finish(reply);
}

CommandResult CConsoleCommands::Attach(const Words& words, bool talent) {
    // talent takes no arguments and producer exactly one name.
    if (words.size() != (talent ? 1u : 2u))
        return Usage(talent ? "talent" : "producer NAME");
    CTaggedRecord request = m_console.MakeRequest(talent ? REQ_ATTACH_AS_TALENT : REQ_ATTACH_TO_DIRECTOR);
    if (!talent && !request.SetString(tag::DNAM, words[1].c_str()))
        return CommandResult::Usage;
    return Finish(m_console.Ask(request));
}

CommandResult CConsoleCommands::Button(int32_t request, const Words& words, size_t numbers) {
    CTaggedRecord record = m_console.MakeRequest(request);
    // delaydump takes down or up rather than numbers and sends DOWN 1 or 0.
    if (request == REQ_DELAY_DUMP_BUTTON) {
        if (words.size() != 2 || (words[1] != "down" && words[1] != "up"))
            return Usage("delaydump down|up");
        record.SetInt(tag::DOWN, words[1] == "down" ? 1 : 0);
        return Finish(m_console.Ask(record));
    }
    int64_t values[2] = {0, 0};
    // numbers is how many numeric arguments the button takes: 2 for line, 1 for hold and drop, 0
    // for the rest.
    if (words.size() != numbers + 1)
        return Usage(words[0] + (numbers == 2 ? " LINE COLUMN" : numbers == 1 ? " COLUMN" : ""));
    // The last number is the column; -1 names none (a producer's ready hold).
    for (size_t i = 0; i < numbers; ++i) {
        const int64_t least = i + 1 == numbers ? -1 : 0;
        if (!ParseNumber(words[i + 1], values[i]) || values[i] < least || values[i] > 0xFFFF)
            return Usage(words[0] + " takes line numbers from 0 to 65535 and columns from -1 to 65535");
    }
    // line sends LINE and COL, hold and drop send COL, and buttons without numbers send the bare
    // request.
    if (request == REQ_LINE_BUTTON) {
        record.SetInt(tag::LINE, static_cast<int32_t>(values[0]));
        record.SetInt(tag::COL, static_cast<int32_t>(values[1]));
    } else if (numbers == 1) {
        record.SetInt(tag::COL, static_cast<int32_t>(values[0]));
    }
    return Finish(m_console.Ask(record));
}

CommandResult CConsoleCommands::Dial(const Words& words) {
    if (words.size() != 2 || words[1].find_first_not_of("0123456789*#") != std::string::npos)
        return Usage("dial KEYS (0-9, * and #)");
    // One request is sent per key, so "dial 12#" sends three; the first key not accepted stops the
    // rest, while the keys already sent stay sent.
    for (const char key : words[1]) {
        CTaggedRecord request = m_console.MakeRequest(REQ_DIAL_KEY);
        request.SetInt(tag::KEY, static_cast<int32_t>(key));
        const CommandResult result = Finish(m_console.Ask(request));
        if (result != CommandResult::Done)
            return result;
    }
    return CommandResult::Done;
}

CommandResult CConsoleCommands::Text(const Words& words, const std::string& line) {
    int64_t type = 0;
    int64_t textLine = 0;
    // With exactly three words, "text 1 2" sends an empty text.
    if (words.size() < 3 || !ParseNumber(words[1], type) || !ParseNumber(words[2], textLine))
        return Usage("text TYPE LINE TEXT...");
    CTaggedRecord request = m_console.MakeRequest(REQ_POST_TEXT);
    request.SetInt(tag::TTYP, static_cast<int32_t>(type));
    request.SetInt(tag::LINE, static_cast<int32_t>(textLine));
    // The text is taken from the raw line, so its spacing and any quotes are kept as typed.
    if (!request.SetString(tag::TEXT, RestAfterWords(line, 3).c_str()))
        return CommandResult::Usage;
    return Finish(m_console.Ask(request));
}

CommandResult CConsoleCommands::Watch(const Words& words) {
    int64_t seconds = 0;
    int64_t count = 0;
    // SECONDS 0 means no time limit and COUNT 0 means no count limit, which is stored as -1.
    if (words.size() > 3 || (words.size() > 1 && (!ParseNumber(words[1], seconds) || seconds < 0)) ||
        (words.size() > 2 && (!ParseNumber(words[2], count) || count < 0)))
        return Usage("watch [SECONDS [COUNT]]");
    m_bWatching = true;
    m_nWatchLeft = count > 0 ? count : -1;
    // Lines gathered before the watch are printed first and count toward COUNT.
    FlushLineStates();
    bool open = true;
    // Listens in short steps, so that a count reached ends the watch at once.
    const int64_t stepMs = 50;
    // "watch 1 5" listens in at most 20 steps of 50 ms and stops early once 5 lines are printed or
    // the connection closes.
    for (int64_t waited = 0; open && m_nWatchLeft != 0 && (seconds == 0 || waited < seconds * 1000); waited += stepMs) {
        open = m_console.Listen(static_cast<int>(stepMs));
        if (m_nWatchLeft == 0)
            break;
    }
    // Cleared before returning, so lines arriving after the watch only queue up.
    m_bWatching = false;
    if (!open) {
        m_err << "apcli: the connection closed\n";
        return CommandResult::Closed;
    }
    return CommandResult::Done;
}

void CConsoleCommands::OnNotification(const CTaggedRecord& notification) {
    const auto id = static_cast<int32_t>(notification.GetId());
    switch (id) {
    case MSG_RING_LINE:
    case MSG_ANSWER_LINE:
    case MSG_SELECT_LINE:
        // A ring, an answer or a select records the line's caller id, which later line-state lines
        // print.
        m_callerIds[notification.GetInt(tag::LINE)] = TextOr(notification, tag::CLID);
        return;
    case MSG_DROP_LINE:
        m_callerIds.erase(notification.GetInt(tag::LINE));
        return;
    case MSG_SHOW_CHANGE:
        // A show change is printed only while watching; otherwise it is dropped, not queued.
        if (m_bWatching)
            m_out << "show-change new=" << TextOr(notification, tag::NEWS) << " old=" << TextOr(notification, tag::OLDS)
                  << std::endl;
        return;
    case MSG_LINE_STATE:
        PrintLineState(notification);
        return;
    default:
        return;
    }
}

void CConsoleCommands::PrintLineState(const CTaggedRecord& notification) {
    const int32_t line = notification.GetInt(tag::LINE);
    // The state is read as a whole number and narrowed to 16 bits for the call-less check.
    const auto state = static_cast<uint32_t>(notification.GetInt(tag::STAT));
    // A line that carries no call has no caller, whatever was last heard of one.
    if (IsCallLessState(static_cast<uint16_t>(state)))
        m_callerIds.erase(line);
    const auto found = m_callerIds.find(line);
    std::ostringstream text;
    text << "line studio=" << m_studio << " line=" << line << " state=" << LineStateName(state)
         << " caller=" << (found != m_callerIds.end() ? found->second : "")
         << " time=" << notification.GetInt(tag::TIME);
    // Every line state is queued, but it is printed only while watching; otherwise it waits for
    // the next watch.
    m_pending.push_back(text.str());
    if (m_bWatching)
        FlushLineStates();
}

void CConsoleCommands::FlushLineStates() {
    // -1 prints everything queued, a positive count is used up line by line, and 0 leaves the rest
    // in the queue.
    while (!m_pending.empty() && m_nWatchLeft != 0) {
        m_out << m_pending.front() << std::endl;
        m_pending.pop_front();
        if (m_nWatchLeft > 0)
            --m_nWatchLeft;
    }
}
