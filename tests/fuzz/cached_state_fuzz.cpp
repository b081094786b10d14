// The subscription cached in the preferences: the same text read as "cached_nodes" and as
// "cached_info". Reading never raises; what it reads is written back as the application
// writes it and read again unchanged.
#include "core/subscription.h"
#include "tests/fuzz/fuzz_support.h"

using namespace tarnel;

namespace {
// A cache is used whole or not at all; the application starts without it when it is broken.
QList<VNode> cachedNodesFromText(const QString &text)
{
    try {
        return nodesFromCache(text);
    } catch (const CachedFormError &) {
        return {};
    }
}

SubInfo cachedInfoFromText(const QString &text)
{
    try {
        return infoFromCache(text);
    } catch (const CachedFormError &) {
        return SubInfo::empty();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(fuzz::bytesOf(data, size));

    const QList<VNode> nodes = cachedNodesFromText(text);
    Json array = Json::array();
    for (const VNode &node : nodes) {
        (void)node.country();
        (void)node.endpoint();
        array.push_back(node.toJson());
    }
    const QList<VNode> again = cachedNodesFromText(QString::fromStdString(array.dump()));
    fuzz::require(again.size() == nodes.size(), "cached nodes read back in full");
    for (qsizetype i = 0; i < nodes.size(); ++i)
        fuzz::require(again[i].id == nodes[i].id && again[i].title == nodes[i].title &&
                          again[i].config == nodes[i].config,
                      "a cached node reads back unchanged");

    const SubInfo info = cachedInfoFromText(text);
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1700000000);
    (void)info.expired(now);
    (void)info.daysLeft(now);
    const SubInfo back = cachedInfoFromText(QString::fromStdString(info.toJson().dump()));
    fuzz::require(
        back.total == info.total && back.used == info.used &&
            back.expire.has_value() == info.expire.has_value() &&
            (!info.expire || back.expire->toMSecsSinceEpoch() == info.expire->toMSecsSinceEpoch()),
        "the cached figures read back unchanged");
    return 0;
}
