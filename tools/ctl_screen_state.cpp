// The state file of `tarnelctl render screen` and `dump screen`: a JSON object of AppState
// field names with their values, plus the screen's own state.
#include "tools/ctl_screen.h"

#include <functional>
#include <map>

namespace tarnel::ctl {

namespace {

using Setter = std::function<void(const Json &value, AppState &state, ScreenExtras &extras)>;

// Always throws, so callers need no return after it. For example, "ready": 1 gives: state file:
// field "ready" must be true or false.
[[noreturn]] void wrong(const std::string &field, const char *expected)
{
    throw StateFileError("state file: field \"" + field + "\" must be " + expected);
}

QString text(const Json &v, const std::string &field)
{
    if (!v.is_string())
        wrong(field, "a text");
    return QString::fromStdString(v.get<std::string>());
}

// JSON null becomes no value, which is kept apart from an empty string.
std::optional<QString> optText(const Json &v, const std::string &field)
{
    if (v.is_null())
        return std::nullopt;
    if (!v.is_string())
        wrong(field, "a text or null");
    return QString::fromStdString(v.get<std::string>());
}

bool flag(const Json &v, const std::string &field)
{
    if (!v.is_boolean())
        wrong(field, "true or false");
    return v.get<bool>();
}

// Accepts whole and fractional numbers alike.
double number(const Json &v, const std::string &field)
{
    if (!v.is_number())
        wrong(field, "a number");
    return v.get<double>();
}

// Rejects fractions, so 1.5 fails while 2 passes.
qint64 integer(const Json &v, const std::string &field)
{
    if (!v.is_number_integer())
        wrong(field, "a whole number");
    return v.get<qint64>();
}

// Every item must be a text; a bad item is reported under the list's field name, without its
// index.
QStringList texts(const Json &v, const std::string &field)
{
    if (!v.is_array())
        wrong(field, "a list of texts");
    QStringList out;
    for (const Json &item : v)
        out << text(item, field);
    return out;
}

// A value that is not a string and a string missing from the table both end in the same error. The
// table is built once, on first use.
LinkState linkState(const Json &v)
{
    static const std::map<std::string, LinkState> names{{"off", LinkState::off},
                                                        {"connecting", LinkState::connecting},
                                                        {"on", LinkState::on},
                                                        {"failed", LinkState::failed}};
    if (v.is_string())
        if (auto it = names.find(v.get<std::string>()); it != names.end())
            return it->second;
    wrong("link", "\"off\", \"connecting\", \"on\" or \"failed\"");
}

// Comparing with a string literal is false for any value that is not that exact string, so numbers
// and null also fail.
ConnectMode connectMode(const Json &v)
{
    if (v == "tun")
        return ConnectMode::tun;
    if (v == "proxy")
        return ConnectMode::systemProxy;
    wrong("mode", "\"tun\" or \"proxy\"");
}

// "expire" is in seconds since the epoch; when it is absent or null, expire stays unset. An absent
// "total" or "used" leaves that SubInfo field at its default.
SubInfo subInfo(const Json &v)
{
    if (!v.is_object())
        wrong("info", "an object {\"expire\", \"total\", \"used\"}");
    SubInfo info;
    if (v.contains("expire") && !v["expire"].is_null())
        info.expire = QDateTime::fromSecsSinceEpoch(integer(v["expire"], "info.expire"));
    if (v.contains("total"))
        info.total = integer(v["total"], "info.total");
    if (v.contains("used"))
        info.used = integer(v["used"], "info.used");
    return info;
}

// Serialises the array again and runs the client's own subscription parser on it, with no
// userinfo, so the nodes are read the way the client reads them. Any exception from the parser
// becomes a StateFileError.
QList<VNode> nodes(const Json &v)
{
    if (!v.is_array())
        wrong("nodes", "a subscription body (a JSON array of node configurations)");
    try {
        return parseSubscriptionBody(QString::fromStdString(v.dump()), std::nullopt).nodes;
    } catch (const std::exception &) {
        wrong("nodes", "a subscription body the client can read");
    }
}

// Each key is a node id; null means no answer, and anything else must be a whole number, which is
// narrowed to int.
PingMap pings(const Json &v)
{
    if (!v.is_object())
        wrong("pings", "an object of node ids to milliseconds or null");
    PingMap map;
    for (const auto &[id, ms] : v.items())
        map[QString::fromStdString(id)] =
            ms.is_null() ? std::nullopt : std::optional<int>(int(integer(ms, "pings." + id)));
    return map;
}

// Null means no update; otherwise "version" is required and "notes" is optional, staying at its
// default when absent.
std::optional<AppUpdate> update(const Json &v)
{
    if (v.is_null())
        return std::nullopt;
    if (!v.is_object() || !v.contains("version"))
        wrong("update", "an object {\"version\", \"notes\"} or null");
    AppUpdate u;
    u.version = text(v["version"], "update.version");
    if (v.contains("notes"))
        u.notes = texts(v["notes"], "update.notes");
    return u;
}

// Needs the exact format with a literal 'T' and no zone suffix; the result is in local time. Any
// other form gives an invalid QDateTime and an error.
QDateTime localDateTime(const Json &v, const std::string &field)
{
    const QDateTime t =
        QDateTime::fromString(text(v, field), QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    if (!t.isValid())
        wrong(field, "a local date-time \"YYYY-MM-DDTHH:MM:SS\"");
    return t;
}

// Set once every other field is in, since it names one of `nodes`.
void activeNode(const Json &v, AppState &s)
{
    // Clearing first means a null id leaves no active node. The loop does not stop at the first
    // match, so with duplicate ids the last node that matches wins; an id not in "nodes" throws.
    const std::optional<QString> id = optText(v, "activeNode");
    s.activeNode.reset();
    if (!id)
        return;
    for (const VNode &n : s.nodes)
        if (n.id == *id)
            s.activeNode = n;
    if (!s.activeNode)
        wrong("activeNode", "the id of one of \"nodes\"");
}

// The form starts from its defaults and only the keys given are set. An unknown key throws, with
// the field reported as "login." plus the key.
void login(const Json &v, ScreenExtras &e)
{
    if (!v.is_object())
        wrong("login", "an object of the login page's fields");
    using Form = VhodPage::FormState;
    using FormSetter = void (*)(const Json &value, const std::string &field, Form &form);
    // Captureless lambdas convert to plain function pointers, so the table needs no std::function.
    static const std::map<std::string, FormSetter> fields{
        {"keyField", [](const Json &x, const std::string &n, Form &f) { f.keyField = text(x, n); }},
        {"emailField",
         [](const Json &x, const std::string &n, Form &f) { f.emailField = text(x, n); }},
        {"codeField",
         [](const Json &x, const std::string &n, Form &f) { f.codeField = text(x, n); }},
        {"byEmail", [](const Json &x, const std::string &n, Form &f) { f.byEmail = flag(x, n); }},
        {"codeSent", [](const Json &x, const std::string &n, Form &f) { f.codeSent = flag(x, n); }},
        {"busy", [](const Json &x, const std::string &n, Form &f) { f.busy = flag(x, n); }},
        {"formError",
         [](const Json &x, const std::string &n, Form &f) { f.formError = optText(x, n); }}};
    Form form;
    for (const auto &[name, value] : v.items()) {
        const auto it = fields.find(name);
        if (it == fields.end())
            wrong("login." + name, "one of the login page's fields");
        it->second(value, "login." + name, form);
    }
    e.login = form;
}

// Maps each allowed top-level key to the code that stores it. "activeNode" does nothing here
// because loadScreenState applies it after all other fields.
const std::map<std::string, Setter> &setters()
{
    static const std::map<std::string, Setter> table{
        {"token",
         [](const Json &v, AppState &s, ScreenExtras &) { s.token = optText(v, "token"); }},
        {"nodes", [](const Json &v, AppState &s, ScreenExtras &) { s.nodes = nodes(v); }},
        {"info", [](const Json &v, AppState &s, ScreenExtras &) { s.info = subInfo(v); }},
        {"notice",
         [](const Json &v, AppState &s, ScreenExtras &) { s.notice = optText(v, "notice"); }},
        {"refreshing",
         [](const Json &v, AppState &s, ScreenExtras &) { s.refreshing = flag(v, "refreshing"); }},
        {"ready", [](const Json &v, AppState &s, ScreenExtras &) { s.ready = flag(v, "ready"); }},
        {"offline",
         [](const Json &v, AppState &s, ScreenExtras &) { s.offline = flag(v, "offline"); }},
        {"link", [](const Json &v, AppState &s, ScreenExtras &) { s.link = linkState(v); }},
        {"selectedId",
         [](const Json &v, AppState &s, ScreenExtras &) { s.selectedId = text(v, "selectedId"); }},
        {"activeNode", [](const Json &, AppState &, ScreenExtras &) {}}, // after the nodes
        {"error",
         [](const Json &v, AppState &s, ScreenExtras &) { s.error = optText(v, "error"); }},
        {"connectedSecondsAgo",
         [](const Json &v, AppState &s, ScreenExtras &) {
             // The time is measured back from the moment of loading: 90 puts connectedAt 90
             // seconds before now, so the shown elapsed time stays about the same whenever the
             // file is rendered.
             if (v.is_null())
                 s.connectedAt.reset();
             else
                 s.connectedAt =
                     QDateTime::currentDateTime().addSecs(-integer(v, "connectedSecondsAgo"));
         }},
        {"mode", [](const Json &v, AppState &s, ScreenExtras &) { s.mode = connectMode(v); }},
        {"connectOnLaunch", [](const Json &v, AppState &s,
                               ScreenExtras &) { s.connectOnLaunch = flag(v, "connectOnLaunch"); }},
        {"showStreet",
         [](const Json &v, AppState &s, ScreenExtras &) { s.showStreet = flag(v, "showStreet"); }},
        {"startWithWindows",
         [](const Json &v, AppState &s, ScreenExtras &) {
             s.startWithWindows = flag(v, "startWithWindows");
         }},
        {"autostartBusy", [](const Json &v, AppState &s,
                             ScreenExtras &) { s.autostartBusy = flag(v, "autostartBusy"); }},
        {"autostartError", [](const Json &v, AppState &s,
                              ScreenExtras &) { s.autostartError = optText(v, "autostartError"); }},
        {"pings", [](const Json &v, AppState &s, ScreenExtras &) { s.pings = pings(v); }},
        {"update", [](const Json &v, AppState &s, ScreenExtras &) { s.update = update(v); }},
        {"updateHidden", [](const Json &v, AppState &s,
                            ScreenExtras &) { s.updateHidden = flag(v, "updateHidden"); }},
        {"downloadProgress",
         [](const Json &v, AppState &s, ScreenExtras &) {
             // Null clears the progress; any number is stored as it is, without a range check.
             s.downloadProgress =
                 v.is_null() ? std::nullopt : std::optional<double>(number(v, "downloadProgress"));
         }},
        {"installing",
         [](const Json &v, AppState &s, ScreenExtras &) { s.installing = flag(v, "installing"); }},
        {"updateError", [](const Json &v, AppState &s,
                           ScreenExtras &) { s.updateError = optText(v, "updateError"); }},
        {"checkingUpdate", [](const Json &v, AppState &s,
                              ScreenExtras &) { s.checkingUpdate = flag(v, "checkingUpdate"); }},
        {"updateMessage", [](const Json &v, AppState &s,
                             ScreenExtras &) { s.updateMessage = optText(v, "updateMessage"); }},
        {"updatedAt",
         [](const Json &v, AppState &s, ScreenExtras &) {
             s.updatedAt = v.is_null() ? std::nullopt
                                       : std::optional<QDateTime>(localDateTime(v, "updatedAt"));
         }},
        {"page",
         [](const Json &v, AppState &, ScreenExtras &e) {
             // Only 0 and 1 are accepted as pages.
             const qint64 page = integer(v, "page");
             if (page != 0 && page != 1)
                 wrong("page", "0 or 1");
             e.page = int(page);
         }},
        {"dialog",
         [](const Json &v, AppState &, ScreenExtras &e) {
             // Checks the same three names that applyNastroyki maps to dialogs.
             e.dialog = optText(v, "dialog");
             if (e.dialog && *e.dialog != u"log" && *e.dialog != u"licenses" &&
                 *e.dialog != u"removeKey")
                 wrong("dialog", "null, \"log\", \"licenses\" or \"removeKey\"");
         }},
        {"log", [](const Json &v, AppState &, ScreenExtras &e) { e.log = texts(v, "log"); }},
        {"logPath",
         [](const Json &v, AppState &, ScreenExtras &e) { e.logPath = optText(v, "logPath"); }},
        {"deviceNumber", [](const Json &v, AppState &,
                            ScreenExtras &e) { e.deviceNumber = text(v, "deviceNumber"); }},
        {"login", [](const Json &v, AppState &, ScreenExtras &e) { login(v, e); }},
    };
    return table;
}

} // namespace

ScreenExtras loadScreenState(const QByteArray &file, AppState &state)
{
    Json doc;
    try {
        // Any parse error becomes one short message, with no position or detail.
        doc = Json::parse(file.constBegin(), file.constEnd());
    } catch (const Json::exception &) {
        throw StateFileError("state file: not JSON");
    }
    if (!doc.is_object())
        throw StateFileError("state file: must be a JSON object of field names and values");
    ScreenExtras extras;
    // Set before the fields are read, so a file without "ready" gives a ready state, while
    // "ready": false overrides it.
    state.ready = true;
    for (const auto &[name, value] : doc.items()) {
        const auto it = setters().find(name);
        if (it == setters().end())
            throw StateFileError("state file: unknown field \"" + name + "\"");
        it->second(value, state, extras);
    }
    // Run after the loop so that "nodes" is already in place, wherever the two keys appear in the
    // file.
    if (doc.contains("activeNode"))
        activeNode(doc["activeNode"], state);
    return extras;
}

} // namespace tarnel::ctl
