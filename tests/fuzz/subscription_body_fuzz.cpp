// A subscription download: the "subscription-userinfo" header on the first line, the body
// after it (see splitFirstLine). Decoded as the client decodes them: the body as UTF-8 with
// replacement, the header as Latin-1. The parse may raise SubscriptionFormatError only. The
// nodes it yields have distinct ids, and they and the figures survive the cache form that
// the application writes to the preferences and reads at the next start.
#include "core/subscription.h"
#include "tests/fuzz/fuzz_support.h"

#include <QSet>

using namespace tarnel;

namespace {

void checkNode(const VNode &node)
{
    // The properties the node list and the automatic choice read.
    (void)node.country();
    (void)node.endpoint();
    (void)node.isStreet();
    (void)node.isFinland();
    (void)node.isAuto();

    const VNode back = VNode::fromJson(Json::parse(node.toJson().dump()));
    fuzz::require(back.id == node.id && back.title == node.title && back.config == node.config,
                  "a node survives its cache form");
}

void checkInfo(const SubInfo &info)
{
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1700000000);
    (void)info.expired(now);
    (void)info.daysLeft(now);

    const SubInfo back = SubInfo::fromJson(Json::parse(info.toJson().dump()));
    fuzz::require(back.total == info.total && back.used == info.used,
                  "the figures survive their cache form");
    fuzz::require(
        back.expire.has_value() == info.expire.has_value() &&
            (!info.expire || back.expire->toMSecsSinceEpoch() == info.expire->toMSecsSinceEpoch()),
        "the expiry survives its cache form to the millisecond");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto input = fuzz::splitFirstLine(fuzz::bytesOf(data, size));
    const std::optional<QString> header =
        input.header ? std::optional(QString::fromLatin1(*input.header)) : std::nullopt;
    SubscriptionResult result;
    try {
        result = parseSubscriptionBody(QString::fromUtf8(input.body), header);
    } catch (const SubscriptionFormatError &) {
        return 0;
    }

    QSet<QString> ids;
    for (const VNode &node : result.nodes) {
        fuzz::require(!ids.contains(node.id), "node ids are distinct");
        ids.insert(node.id);
        checkNode(node);
    }
    (void)autoOrder(result.nodes, true);
    checkInfo(result.info);
    return 0;
}
