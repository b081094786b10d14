#include "demo/site.h"

namespace tarnel::demo {

loopback::FixtureResponse sitePage(const QString &nodeTitle)
{
    const QString how = nodeTitle.isEmpty()
                            ? QStringLiteral("Страница пришла напрямую, не через узел Tarnel.")
                            : QStringLiteral("Страница пришла через узел «%1».").arg(nodeTitle);
    const QString html = QStringLiteral("<!doctype html>\n<html lang=\"ru\"><head><meta "
                                        "charset=\"utf-8\"><title>Демо-сайт Tarnel</title></head>\n"
                                        "<body><h1>Демо-сайт Tarnel</h1><p>%1</p></body></html>\n")
                             .arg(how.toHtmlEscaped());
    return loopback::FixtureResponse::text(200, html.toUtf8(), "text/html; charset=utf-8");
}

} // namespace tarnel::demo
