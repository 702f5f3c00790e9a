/*
 * Turns the bytes of one callback connection into a parsed request, and a parsed request into a
 * complete reply with an optional event for the sign-in. Bytes go through parse first; a whole
 * request then goes to respond, which routes it by method and path to the query, form or JSON
 * handling. A key or a denial counts only when the state sent with it equals the expected one. A
 * key posted as a form is held in m_pending and answered with a redirect, and serving the landing
 * page clears it; nothing else is remembered between requests.
 */
#include "providers/commandcode/CommandCodeCallbackHTTP.h"

#include "base/Json.h"
#include "base/Utf8.h"
#include "providers/common/ReplyNumbers.h"

#include <QJsonObject>
#include <QList>
#include <QStringDecoder>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>

namespace quillmere::providers::commandcode {

namespace {

using Http = CommandCodeCallbackHTTP;

const QString kReturnTitle = QStringLiteral("Return to Quillmere");
const QString kInvalidState = QStringLiteral("Invalid state token");
const QString kInvalidRequest = QStringLiteral("Invalid request");
const QString kHtml = QStringLiteral("text/html; charset=utf-8");
const QString kJson = QStringLiteral("application/json");

// The declared body length: -1 for a value that is no decimal integer or is negative, a value
// above the limit stands for every larger one.
qint64 contentLength(const QString& value)
{
    QStringView digits = value;
    bool negative = false;
    // One sign is accepted and taken off, so "+12" gives 12, "-5" gives -1 and "-0" gives 0. An
    // empty value or a lone sign leaves no digits and gives -1.
    if (digits.startsWith(QLatin1Char('+')) || digits.startsWith(QLatin1Char('-'))) {
        negative = digits.front() == QLatin1Char('-');
        digits = digits.mid(1);
    }
    // isDigit also accepts the decimal digits of other scripts, so the character is held below 128
    // as well.
    if (digits.isEmpty() || !std::all_of(digits.begin(), digits.end(), [](QChar c) {
            return c.isDigit() && c.unicode() < 128;
        })) {
        return -1;
    }
    // Leading zeros go first so that the length test below measures magnitude: "0000012" becomes
    // "12" instead of counting as seven digits. The last digit stays, so "000" becomes "0".
    while (digits.size() > 1 && digits.front() == QLatin1Char('0')) {
        digits = digits.mid(1);
    }
    // Seven or more digits mean at least 1000000, far above the limit of 10000, so such a number
    // is never converted and cannot overflow. The 10001 returned in its place makes parse report
    // tooLarge.
    if (digits.size() > 6) {
        return negative ? -1 : Http::kMaxBodyBytes + 1;
    }
    const qint64 number = digits.toLongLong();
    return negative && number != 0 ? -1 : number;
}

// Percent-decoding that fails on a "%" without two hex digits or bytes that are not UTF-8.
std::optional<QString> strictPercentDecoded(const QString& text)
{
    // Works on bytes because one character may span several escapes: "%C3%A9" must be joined into
    // two bytes before it reads as "é".
    const QByteArray bytes = text.toUtf8();
    QByteArray decoded;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '%') {
            decoded.append(bytes[i]);
            continue;
        }
        const auto isHex = [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        };
        // For a trailing "%4" the index i + 2 equals the size, so decoding stops before a byte
        // past the end is read. One bad escape fails the whole text, not just that character.
        if (i + 2 >= bytes.size() || !isHex(bytes[i + 1]) || !isHex(bytes[i + 2])) {
            return std::nullopt;
        }
        decoded.append(QByteArray::fromHex(bytes.mid(i + 1, 2)));
        i += 2;
    }
    return base::strictUtf8(decoded);
}

// Decodes one form name or value. Plus signs become blanks before the percent-decoding, so
// "a+b%2Bc" gives "a b+c"; the other order would turn the escaped plus into a blank too. When
// decoding fails the piece comes back untouched, pluses included: "a+%zz" stays "a+%zz".
QString formPiece(const QString& piece)
{
    QString spaced = piece;
    spaced.replace(QLatin1Char('+'), QLatin1Char(' '));
    return strictPercentDecoded(spaced).value_or(piece);
}

// Splits a form body at "&" and keeps the first value of a repeated name, so "state=x&state=y"
// yields x. Names are compared after decoding. A name without a value, as in "a" or "a=", maps to
// an empty string, and an empty body gives an empty map, which credentialReply refuses.
QMap<QString, QString> formFields(const QByteArray& body)
{
    QStringDecoder decoder(QStringDecoder::Utf8); // invalid sequences become U+FFFD
    const QString text = decoder.decode(body);
    QMap<QString, QString> fields;
    for (const QString& piece : text.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        // Empty pieces do not count as a split: "==a=b" is the name "a" with the value "b".
        qsizetype start = 0;
        while (start < piece.size() && piece.at(start) == QLatin1Char('=')) {
            ++start;
        }
        const QString pair = piece.mid(start);
        if (pair.isEmpty()) {
            continue;
        }
        const qsizetype equals = pair.indexOf(QLatin1Char('='));
        // Only the first "=" after the name splits, so "a=b=c" is the name "a" with the value
        // "b=c".
        QStringList pieces =
            equals < 0 ? QStringList{pair} : QStringList{pair.left(equals), pair.mid(equals + 1)};
        // For "a=" this leaves just the name. pieces[0] exists in every case, because pair is not
        // empty and does not begin with "=".
        pieces.removeAll(QString());
        const QString name = formPiece(pieces[0]);
        if (!fields.contains(name)) {
            fields.insert(name, pieces.size() > 1 ? formPiece(pieces[1]) : QString());
        }
    }
    return fields;
}

// The ampersand has to go first: the later replacements insert ampersands of their own, which
// would otherwise be escaped a second time.
QString htmlEscaped(QString text)
{
    text.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    text.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    text.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    text.replace(QLatin1Char('"'), QStringLiteral("&quot;"));
    text.replace(QLatin1Char('\''), QStringLiteral("&#39;"));
    return text;
}

// Both texts go into the markup as they are, so the caller must escape whatever comes from a
// request. successPage does this for the user name and failurePage for its title.
QString page(const QString& escapedTitle, const QString& message)
{
    static const QString head = QStringLiteral(
        "<!doctype html><html><head><meta charset=\"utf-8\"><title>Quillmere</title>\n"
        "<style>body{font-family:-apple-system,system-ui,sans-serif;display:flex;justify-content:"
        "center;align-items:center;height:100vh;margin:0;background:#111;color:#f5f5f5}\n"
        ".card{text-align:center;padding:40px 48px;border-radius:16px;background:#1c1c1e;max-width:"
        "420px}h1{font-size:22px;margin:0 0 8px}p{color:#9a9aa0;margin:0;line-height:1.45}</style>"
        "</head>\n"
        "<body><div class=\"card\"><h1>");
    return head + escapedTitle + QStringLiteral("</h1><p>") + message +
           QStringLiteral("</p></div></body></html>");
}

// Marks each page no-store, because the pages answer a single sign-in attempt and the success page
// may carry the user's name.
Http::Reply htmlReply(int status, QMap<QString, QString> headers, const QString& body,
                      std::optional<Http::Event> event = std::nullopt)
{
    headers.insert(QStringLiteral("Cache-Control"), QStringLiteral("no-store"));
    return {Http::makeResponse(status, std::move(headers), body, kHtml), std::move(event)};
}

// The bodies are fixed ASCII literals, so reading them as Latin-1 changes nothing.
Http::Reply jsonAnswer(int status, const QMap<QString, QString>& headers, const char* body,
                       std::optional<Http::Event> event = std::nullopt)
{
    return {Http::makeResponse(status, headers, QString::fromLatin1(body), kJson),
            std::move(event)};
}

} // namespace

// The order of allowedOrigins matters: respond falls back to the first entry when a request's
// origin is not in the list.
Http::CommandCodeCallbackHTTP(QString expectedState, QStringList allowedOrigins)
    : m_expectedState(std::move(expectedState))
    , m_allowedOrigins(std::move(allowedOrigins))
{
}

// Judges the whole buffer received so far and keeps nothing between calls, so after incomplete the
// caller can add bytes and call again from the start. The request is filled in only with
// ParseKind::request. The declared length is checked before the body, so an oversized request is
// reported without waiting for its bytes.
Http::Parse Http::parse(const QByteArray& buffer)
{
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0) {
        return {buffer.size() > kMaxHeadBytes ? ParseKind::invalid : ParseKind::incomplete, {}};
    }
    // Only the head must be valid UTF-8 here; the body stays raw bytes for the form or JSON
    // reader.
    const std::optional<QString> head = base::strictUtf8(QByteArrayView(buffer).first(end));
    if (!head) {
        return {ParseKind::invalid, {}};
    }
    const QStringList lines = head->split(QStringLiteral("\r\n"));
    const QStringList requestLine = lines.front().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (requestLine.size() < 2) {
        return {ParseKind::invalid, {}};
    }
    Request request;
    // Starts after the request line. A line without a colon is skipped, and only the first colon
    // splits, so "Origin: a:b" keeps "a:b" as its value.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(QLatin1Char(':'));
        if (colon >= 0) {
            request.headers.insert(trimmedBlanks(lines[i].left(colon)).toLower(),
                                   trimmedBlanks(lines[i].mid(colon + 1)));
        }
    }
    // A missing Content-Length counts as 0, so a plain GET is complete at its blank line. A header
    // that is present but empty is invalid.
    const qint64 length =
        contentLength(request.headers.value(QStringLiteral("content-length"), QStringLiteral("0")));
    if (length < 0) {
        return {ParseKind::invalid, {}};
    }
    if (length > kMaxBodyBytes) {
        return {ParseKind::tooLarge, {}};
    }
    // The 4 skips the blank line's two CR LF pairs. With a declared length of 5 and 3 bytes here
    // the request is incomplete; with 7 bytes the last 2 are ignored.
    const QByteArray available = buffer.mid(end + 4);
    if (available.size() < length) {
        return {ParseKind::incomplete, {}};
    }
    // The request target holds only path and query, so a fixed base is put in front to let QUrl
    // split it: "/callback?state=x" gives the path "/callback" and one query item.
    const QUrl url(QStringLiteral("http://127.0.0.1") + requestLine[1], QUrl::StrictMode);
    if (!url.isValid()) {
        return {ParseKind::invalid, {}};
    }
    request.method = requestLine[0].toUpper().toUtf8();
    request.path = url.path(QUrl::FullyDecoded);
    // A plus stays a plus here, unlike in formFields, because QUrlQuery does not read it as a
    // blank.
    for (const auto& [name, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
        if (!request.query.contains(name)) {
            request.query.insert(name, value);
        }
    }
    request.body = available.first(length);
    return {ParseKind::request, request};
}

// The order of the tests is the routing: OPTIONS is answered for any path, then comes the landing
// page, then every path but /callback gets 404, and only then does the method decide. A call may
// set or clear m_pending, so pass each request once.
Http::Reply Http::respond(const Request& request)
{
    const QString origin = request.headers.value(QStringLiteral("origin"));
    // The header can name a single origin, so a listed origin gets itself back and any other
    // request gets the first allowed one.
    QMap<QString, QString> headers{
        {QStringLiteral("Access-Control-Allow-Origin"),
         m_allowedOrigins.contains(origin) ? origin : m_allowedOrigins.value(0)},
        {QStringLiteral("Access-Control-Allow-Methods"), QStringLiteral("GET, POST, OPTIONS")},
        {QStringLiteral("Access-Control-Allow-Headers"), QStringLiteral("Content-Type")}};
    if (request.method == "OPTIONS") {
        if (request.headers.value(QStringLiteral("access-control-request-private-network")) ==
            QLatin1String("true")) {
            headers.insert(QStringLiteral("Access-Control-Allow-Private-Network"),
                           QStringLiteral("true"));
        }
        return {makeResponse(204, headers, QString(), std::nullopt), std::nullopt};
    }
    if (request.method == "GET" && request.path == QLatin1String("/callback/complete")) {
        // The state is checked before m_pending, so a request with a wrong state gets the same 403
        // whether or not a key is waiting. The contains test is needed because a missing parameter
        // reads as an empty string, which would equal an empty expected state.
        if (request.query.value(QStringLiteral("state"), QString()) != m_expectedState ||
            !request.query.contains(QStringLiteral("state"))) {
            return htmlReply(403, headers, failurePage(kInvalidState));
        }
        if (!m_pending) {
            return htmlReply(404, headers, failurePage(kReturnTitle));
        }
        // The name is copied out because the page needs it after the reset. The reset makes the
        // landing page work once per posted key: a reload gets 404 and raises no second event.
        const std::optional<QString> userName = m_pending->userName;
        m_pending.reset();
        return htmlReply(200, headers, successPage(userName),
                         Event{EventKind::landingServed, {}, false});
    }
    if (request.path != QLatin1String("/callback")) {
        return jsonAnswer(404, headers, R"({"success":false,"error":"Not found"})");
    }
    if (request.method == "GET") {
        // Query fields are answered directly with a page, without the redirect that form posts
        // get. A GET with neither field is refused with 405.
        if (request.query.contains(QStringLiteral("apiKey")) ||
            request.query.contains(QStringLiteral("error"))) {
            return credentialReply(request.query, false, headers);
        }
        return htmlReply(405, headers, failurePage(kReturnTitle));
    }
    if (request.method == "POST") {
        // Parameters are cut off, so "Application/JSON; charset=utf-8" compares as
        // "application/json". A missing header gives an empty type and ends in 415.
        const QString mediaType =
            trimmedBlanks(request.headers.value(QStringLiteral("content-type"))
                              .split(QLatin1Char(';'), Qt::SkipEmptyParts)
                              .value(0))
                .toLower();
        if (mediaType == QLatin1String("application/x-www-form-urlencoded")) {
            return credentialReply(formFields(request.body), true, headers);
        }
        if (mediaType == QLatin1String("application/json")) {
            return jsonReply(request.body, headers);
        }
        return jsonAnswer(415, headers, R"({"success":false,"error":"Unsupported content type"})");
    }
    return jsonAnswer(405, headers, R"({"success":false,"error":"Method not allowed. Use POST."})");
}

// Serves query and form fields alike. A non-empty error is looked at before the key, so a request
// with both counts as a denial. A missing key or state gives 400 and a wrong state 403, and
// neither raises an event nor changes m_pending.
Http::Reply Http::credentialReply(const QMap<QString, QString>& fields, bool redirect,
                                  QMap<QString, QString> headers)
{
    if (fields.isEmpty()) {
        return htmlReply(400, headers, failurePage(kInvalidRequest));
    }
    const std::optional<QString> state =
        fields.contains(QStringLiteral("state"))
            ? std::optional<QString>(fields.value(QStringLiteral("state")))
            : std::nullopt;
    const QString error = fields.value(QStringLiteral("error"));
    if (!error.isEmpty()) {
        // An empty optional is unequal to any string, so an error sent without a state is refused
        // as well.
        if (state != m_expectedState) {
            return htmlReply(403, headers, failurePage(kInvalidState));
        }
        const QString body = error == QLatin1String("access_denied")
                                 ? cancelledPage()
                                 : failurePage(QStringLiteral("Sign-in failed"));
        return htmlReply(200, headers, body, Event{EventKind::denied, {}, false});
    }
    const QString key = fields.value(QStringLiteral("apiKey")).trimmed();
    if (key.isEmpty() || !state || state->isEmpty()) {
        return htmlReply(400, headers, failurePage(kInvalidRequest));
    }
    if (*state != m_expectedState) {
        return htmlReply(403, headers, failurePage(kInvalidState));
    }
    const QString userName = fields.value(QStringLiteral("userName"));
    const Credential credential{key, userName.isEmpty() ? std::nullopt
                                                        : std::optional<QString>(userName)};
    if (redirect) {
        // The key waits here for the landing request; another valid post before that replaces it.
        // With 303 the browser fetches the landing page by GET, so a reload does not post the form
        // again, and the Location carries the state but not the key.
        m_pending = credential;
        headers.insert(QStringLiteral("Location"),
                       QStringLiteral("/callback/complete?state=") + encodeUnreserved(*state));
        headers.insert(QStringLiteral("Cache-Control"), QStringLiteral("no-store"));
        return {makeResponse(303, headers, QString(), std::nullopt),
                Event{EventKind::received, credential, false}};
    }
    return htmlReply(200, headers, successPage(credential.userName),
                     Event{EventKind::received, credential, true});
}

// Applies the same state check to a JSON body, but answers in JSON and leaves m_pending alone,
// since no landing page follows. Any "error" member counts as a denial, even null or an empty
// string, where credentialReply wants text in it. A state that is not a string is treated as
// missing.
Http::Reply Http::jsonReply(const QByteArray& body, QMap<QString, QString> headers) const
{
    const std::optional<QJsonObject> json = base::json::parseObject(body);
    if (!json) {
        return jsonAnswer(400, headers, R"({"success":false,"error":"Invalid JSON"})");
    }
    const QJsonValue stateValue = json->value(QLatin1StringView("state"));
    const std::optional<QString> state =
        stateValue.isString() ? std::optional<QString>(stateValue.toString()) : std::nullopt;
    if (json->contains(QLatin1StringView("error"))) {
        if (state == m_expectedState) {
            return jsonAnswer(200, headers, R"({"success":true})",
                              Event{EventKind::denied, {}, false});
        }
        return jsonAnswer(403, headers, R"({"success":false,"error":"Invalid state token"})");
    }
    const QJsonValue keyValue = json->value(QLatin1StringView("apiKey"));
    // A key that is not a string, or is only blanks, ends up empty and falls through to the 400 at
    // the end.
    const QString key = keyValue.isString() ? keyValue.toString().trimmed() : QString();
    if (!key.isEmpty()) {
        if (!state) {
            return jsonAnswer(400, headers,
                              R"({"success":false,"error":"Missing required fields"})");
        }
        if (*state != m_expectedState) {
            return jsonAnswer(403, headers, R"({"success":false,"error":"Invalid state token"})");
        }
        const QJsonValue userValue = json->value(QLatin1StringView("userName"));
        const std::optional<QString> userName =
            userValue.isString() && !userValue.toString().isEmpty()
                ? std::optional<QString>(userValue.toString())
                : std::nullopt;
        return jsonAnswer(200, headers, R"({"success":true})",
                          Event{EventKind::received, Credential{key, userName}, true});
    }
    return jsonAnswer(400, headers, R"({"success":false,"error":"Missing required fields"})");
}

// Builds the full reply bytes. The length, the connection header and a given content type replace
// entries of the same spelling in headers. Pass nullopt as contentType for replies without a body,
// as the 204 and 303 do. A status outside the table gets the phrase "OK", so a new status needs
// its entry here.
QByteArray Http::makeResponse(int status, QMap<QString, QString> headers, const QString& body,
                              const std::optional<QString>& contentType)
{
    static const QMap<int, const char*> phrases{{200, "OK"},
                                                {204, "No Content"},
                                                {303, "See Other"},
                                                {400, "Bad Request"},
                                                {403, "Forbidden"},
                                                {404, "Not Found"},
                                                {405, "Method Not Allowed"},
                                                {413, "Payload Too Large"},
                                                {415, "Unsupported Media Type"}};
    // The length must count bytes, not characters: "é" is one character but two bytes, and a
    // shorter count would cut the page off.
    const QByteArray bodyBytes = body.toUtf8();
    if (contentType) {
        headers.insert(QStringLiteral("Content-Type"), *contentType);
    }
    headers.insert(QStringLiteral("Content-Length"), QString::number(bodyBytes.size()));
    headers.insert(QStringLiteral("Connection"), QStringLiteral("close"));
    QStringList lines{QStringLiteral("HTTP/1.1 %1 %2")
                          .arg(status)
                          .arg(QLatin1String(phrases.value(status, "OK")))};
    for (auto header = headers.cbegin(); header != headers.cend(); ++header) {
        lines.append(header.key() + QStringLiteral(": ") + header.value());
    }
    return (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n\r\n")).toUtf8() + bodyBytes;
}

// Goes by code point, so a character outside the 16-bit range is encoded whole instead of as two
// surrogate halves. Letters, digits and combining marks of any script are kept as they are: "a
// b/é" becomes "a%20b%2Fé".
QString Http::encodeUnreserved(const QString& text)
{
    QString encoded;
    for (const char32_t codePoint : text.toUcs4()) {
        const QChar::Category category = QChar::category(codePoint);
        const bool kept =
            QChar::isLetterOrNumber(codePoint) || category == QChar::Mark_NonSpacing ||
            category == QChar::Mark_SpacingCombining || category == QChar::Mark_Enclosing ||
            codePoint == U'-' || codePoint == U'.' || codePoint == U'_' || codePoint == U'~';
        const QString character = QString::fromUcs4(&codePoint, 1);
        encoded += kept ? character : QString::fromLatin1(character.toUtf8().toPercentEncoding());
    }
    return encoded;
}

// Without a name the sentence closes up to "Signed in."; with the name Ann it reads "Signed in as
// Ann."
QString Http::successPage(const std::optional<QString>& userName)
{
    const QString who = userName ? QStringLiteral(" as ") + htmlEscaped(*userName) : QString();
    return page(QStringLiteral("Command Code connected"),
                QStringLiteral("Signed in") + who +
                    QStringLiteral(". You can close this tab and return to Quillmere."));
}

QString Http::failurePage(const QString& title)
{
    return page(htmlEscaped(title),
                QStringLiteral("Return to Quillmere and choose Sign in with Command Code again."));
}

QString Http::cancelledPage()
{
    static const QString cancelled = page(QStringLiteral("Sign-in cancelled"),
                                          QStringLiteral("Quillmere was not given access. You can "
                                                         "close this tab."));
    return cancelled;
}

} // namespace quillmere::providers::commandcode
