#include "core/json_read.h"

#include <string>
#include <utility>
#include <vector>

namespace tarnel {

namespace {

// Builds the value from the parser's events, refusing a container past the depth limit before
// anything of it exists. An object collects its members aside and becomes a value when it
// closes: an ordered object that grows while open copies its members on every reallocation
// (its keys are const), and those copies recurse through everything already read.
class Builder {
  public:
    explicit Builder(int depthLimit) : m_depthLimit(depthLimit) {}

    bool null() { return add(Json(nullptr)); }
    bool boolean(bool value) { return add(Json(value)); }
    bool number_integer(Json::number_integer_t value) { return add(Json(value)); }
    bool number_unsigned(Json::number_unsigned_t value) { return add(Json(value)); }
    bool number_float(Json::number_float_t value, const Json::string_t &)
    {
        return add(Json(value));
    }
    bool string(Json::string_t &value) { return add(Json(std::move(value))); }
    bool binary(Json::binary_t &value) { return add(Json::binary(std::move(value))); }
    bool start_object(std::size_t) { return open(true); }
    bool start_array(std::size_t) { return open(false); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(Json::string_t &name)
    {
        Frame &frame = m_frames.back();
        // A repeated name keeps its first place and takes the later value, as the library does.
        for (std::size_t i = 0; i < frame.members.size(); ++i) {
            if (frame.members[i].first == name) {
                frame.current = i;
                return true;
            }
        }
        frame.members.emplace_back(std::move(name), Json());
        frame.current = frame.members.size() - 1;
        return true;
    }

    bool parse_error(std::size_t position, const std::string &, const Json::exception &error)
    {
        m_errorAt = position;
        m_outOfRange = error.id == 406;
        return false;
    }

    Json takeRoot() { return std::move(m_root); }
    bool tooDeep() const { return m_tooDeep; }
    std::size_t errorAt() const { return m_errorAt; }
    bool outOfRange() const { return m_outOfRange; }

  private:
    struct Frame {
        bool object = false;
        Json::array_t items;
        std::vector<std::pair<Json::string_t, Json>> members;
        std::size_t current = 0; // the member whose value comes next
    };

    bool open(bool object)
    {
        if (int(m_frames.size()) >= m_depthLimit) {
            m_tooDeep = true;
            return false;
        }
        m_frames.emplace_back().object = object;
        return true;
    }

    bool close()
    {
        Frame frame = std::move(m_frames.back());
        m_frames.pop_back();
        if (!frame.object)
            return add(Json(std::move(frame.items)));
        Json value = Json::object();
        auto &members = value.get_ref<Json::object_t &>();
        members.reserve(frame.members.size());
        for (auto &[name, member] : frame.members)
            members.emplace_back(std::move(name), std::move(member));
        return add(std::move(value));
    }

    bool add(Json &&value)
    {
        if (m_frames.empty()) {
            m_root = std::move(value);
            return true;
        }
        Frame &frame = m_frames.back();
        if (frame.object)
            frame.members[frame.current].second = std::move(value);
        else
            frame.items.push_back(std::move(value));
        return true;
    }

    int m_depthLimit;
    std::vector<Frame> m_frames;
    Json m_root;
    bool m_tooDeep = false;
    std::size_t m_errorAt = 0;
    bool m_outOfRange = false;
};

} // namespace

JsonFormatError::JsonFormatError(const std::string &what, std::optional<std::size_t> byte,
                                 bool tooDeep)
    : std::runtime_error(what), m_byte(byte), m_tooDeep(tooDeep)
{
}

Json readJson(std::string_view text, int depthLimit)
{
    Builder builder(depthLimit);
    if (Json::sax_parse(text.data(), text.data() + text.size(), &builder))
        return builder.takeRoot();
    if (builder.tooDeep())
        throw JsonFormatError("nested deeper than " + std::to_string(depthLimit) + " levels",
                              std::nullopt, true);
    const std::size_t byte = builder.errorAt();
    throw JsonFormatError(
        (builder.outOfRange() ? "number out of range at byte " : "syntax error at byte ") +
            std::to_string(byte),
        byte, false);
}

} // namespace tarnel
