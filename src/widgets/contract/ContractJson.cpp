#include "widgets/contract/ContractJson.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>

#include <cmath>

namespace quillmere::widgets {

QString contractDateText(base::Instant instant)
{
    const double seconds = std::floor(instant.secondsSince1970);
    const QDateTime time =
        QDateTime::fromSecsSinceEpoch(static_cast<qint64>(seconds), QTimeZone::utc());
    return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('Z');
}

std::optional<base::Instant> contractDate(const QJsonValue& value)
{
    if (!value.isString()) {
        return std::nullopt;
    }
    static const QRegularExpression form(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}Z$"));
    const QString text = value.toString();
    if (!form.match(text).hasMatch()) {
        return std::nullopt;
    }
    QDateTime time = QDateTime::fromString(text.chopped(1), QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    if (!time.isValid()) {
        return std::nullopt;
    }
    time.setTimeZone(QTimeZone::utc());
    return base::Instant::fromSecondsSince1970(static_cast<double>(time.toSecsSinceEpoch()));
}

namespace {

// Years 1 to 9999 are what the four-digit date form can hold.
bool isWritableDate(base::Instant instant)
{
    constexpr double kFirst = -62135596800.0; // 0001-01-01T00:00:00Z
    constexpr double kEnd = 253402300800.0;   // 10000-01-01T00:00:00Z
    return std::isfinite(instant.secondsSince1970) && instant.secondsSince1970 >= kFirst &&
           instant.secondsSince1970 < kEnd;
}

} // namespace

ContractWriter::ContractWriter()
    : m_state(std::make_shared<State>())
{
}

ContractWriter::ContractWriter(std::shared_ptr<State> state)
    : m_state(std::move(state))
{
}

double ContractWriter::cleanNumber(double value)
{
    if (std::isfinite(value)) {
        return value;
    }
    m_state->cleaned = true;
    return 0.0;
}

void ContractWriter::set(QLatin1StringView key, const QString& value)
{
    m_object.insert(key, value);
}

void ContractWriter::set(QLatin1StringView key, bool value)
{
    m_object.insert(key, value);
}

void ContractWriter::setInteger(QLatin1StringView key, qint64 value)
{
    m_object.insert(key, value);
}

void ContractWriter::setNumber(QLatin1StringView key, double value)
{
    m_object.insert(key, cleanNumber(value));
}

void ContractWriter::setDate(QLatin1StringView key, base::Instant value)
{
    if (!isWritableDate(value)) {
        fail();
        return;
    }
    m_object.insert(key, contractDateText(value));
}

void ContractWriter::setOptional(QLatin1StringView key, const std::optional<QString>& value)
{
    if (value) {
        set(key, *value);
    }
}

void ContractWriter::setOptional(QLatin1StringView key, const std::optional<bool>& value)
{
    if (value) {
        set(key, *value);
    }
}

void ContractWriter::setOptionalInteger(QLatin1StringView key, const std::optional<qint64>& value)
{
    if (value) {
        setInteger(key, *value);
    }
}

void ContractWriter::setOptionalNumber(QLatin1StringView key, const std::optional<double>& value)
{
    if (!value) {
        return;
    }
    if (!std::isfinite(*value)) {
        m_state->cleaned = true;
        return;
    }
    m_object.insert(key, *value);
}

void ContractWriter::setOptionalDate(QLatin1StringView key,
                                     const std::optional<base::Instant>& value)
{
    if (value) {
        setDate(key, *value);
    }
}

void ContractWriter::setStrings(QLatin1StringView key, const QList<QString>& values)
{
    m_object.insert(key, QJsonArray::fromStringList(values));
}

void ContractWriter::setIntegers(QLatin1StringView key, const QList<qint64>& values)
{
    QJsonArray array;
    for (const qint64 value : values) {
        array.append(value);
    }
    m_object.insert(key, array);
}

void ContractWriter::setNumbers(QLatin1StringView key, const std::vector<double>& values)
{
    QJsonArray array;
    for (const double value : values) {
        array.append(cleanNumber(value));
    }
    m_object.insert(key, array);
}

void ContractWriter::setOptionalNumbers(QLatin1StringView key,
                                        const QList<std::optional<double>>& values)
{
    QJsonArray array;
    for (const std::optional<double>& value : values) {
        if (value && std::isfinite(*value)) {
            array.append(*value);
        } else {
            m_state->cleaned = m_state->cleaned || value.has_value();
            array.append(QJsonValue::Null);
        }
    }
    m_object.insert(key, array);
}

void ContractWriter::setIntegerMap(QLatin1StringView key, const QMap<QString, qint64>& values)
{
    QJsonObject object;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        object.insert(it.key(), it.value());
    }
    m_object.insert(key, object);
}

ContractReader::ContractReader(const QJsonObject& object)
    : m_object(object)
{
}

std::optional<qint64> ContractReader::integer(const QJsonValue& value)
{
    if (!value.isDouble()) {
        return std::nullopt;
    }
    const double number = value.toDouble();
    if (!std::isfinite(number) || std::trunc(number) != number) {
        return std::nullopt;
    }
    return value.toInteger(static_cast<qint64>(number));
}

QString ContractReader::requiredString(QLatin1StringView key)
{
    const QJsonValue value = m_object.value(key);
    if (!value.isString()) {
        m_ok = false;
        return {};
    }
    return value.toString();
}

double ContractReader::requiredNumber(QLatin1StringView key)
{
    const QJsonValue value = m_object.value(key);
    if (!value.isDouble()) {
        m_ok = false;
        return 0.0;
    }
    return value.toDouble();
}

qint64 ContractReader::requiredInteger(QLatin1StringView key)
{
    const std::optional<qint64> value = integer(m_object.value(key));
    if (!value) {
        m_ok = false;
        return 0;
    }
    return *value;
}

bool ContractReader::requiredBool(QLatin1StringView key)
{
    const QJsonValue value = m_object.value(key);
    if (!value.isBool()) {
        m_ok = false;
        return false;
    }
    return value.toBool();
}

base::Instant ContractReader::requiredDate(QLatin1StringView key)
{
    const std::optional<base::Instant> value = contractDate(m_object.value(key));
    if (!value) {
        m_ok = false;
        return {};
    }
    return *value;
}

std::optional<QString> ContractReader::optionalString(QLatin1StringView key)
{
    const QJsonValue value = m_object.value(key);
    if (isAbsent(value)) {
        return std::nullopt;
    }
    return requiredString(key);
}

std::optional<double> ContractReader::optionalNumber(QLatin1StringView key)
{
    if (isAbsent(m_object.value(key))) {
        return std::nullopt;
    }
    return requiredNumber(key);
}

std::optional<qint64> ContractReader::optionalInteger(QLatin1StringView key)
{
    if (isAbsent(m_object.value(key))) {
        return std::nullopt;
    }
    return requiredInteger(key);
}

std::optional<bool> ContractReader::optionalBool(QLatin1StringView key)
{
    if (isAbsent(m_object.value(key))) {
        return std::nullopt;
    }
    return requiredBool(key);
}

std::optional<base::Instant> ContractReader::optionalDate(QLatin1StringView key)
{
    if (isAbsent(m_object.value(key))) {
        return std::nullopt;
    }
    return requiredDate(key);
}

std::optional<QJsonArray> ContractReader::array(QLatin1StringView key, bool required)
{
    const QJsonValue value = m_object.value(key);
    if (!required && isAbsent(value)) {
        return std::nullopt;
    }
    if (!value.isArray()) {
        m_ok = false;
        return std::nullopt;
    }
    return value.toArray();
}

QList<QString> ContractReader::requiredStrings(QLatin1StringView key)
{
    const std::optional<QJsonArray> values = array(key, true);
    QList<QString> strings;
    if (!values) {
        return strings;
    }
    strings.reserve(values->size());
    for (const QJsonValue& value : *values) {
        if (!value.isString()) {
            m_ok = false;
            return {};
        }
        strings.append(value.toString());
    }
    return strings;
}

std::optional<QList<QString>> ContractReader::optionalStrings(QLatin1StringView key)
{
    if (isAbsent(m_object.value(key))) {
        return std::nullopt;
    }
    return requiredStrings(key);
}

std::vector<double> ContractReader::requiredNumbers(QLatin1StringView key)
{
    const std::optional<QJsonArray> values = array(key, true);
    std::vector<double> numbers;
    if (!values) {
        return numbers;
    }
    numbers.reserve(static_cast<size_t>(values->size()));
    for (const QJsonValue& value : *values) {
        if (!value.isDouble()) {
            m_ok = false;
            return {};
        }
        numbers.push_back(value.toDouble());
    }
    return numbers;
}

QList<qint64> ContractReader::requiredIntegers(QLatin1StringView key)
{
    const std::optional<QJsonArray> values = array(key, true);
    QList<qint64> numbers;
    if (!values) {
        return numbers;
    }
    numbers.reserve(values->size());
    for (const QJsonValue& value : *values) {
        const std::optional<qint64> number = integer(value);
        if (!number) {
            m_ok = false;
            return {};
        }
        numbers.append(*number);
    }
    return numbers;
}

std::optional<QList<qint64>> ContractReader::optionalIntegers(QLatin1StringView key)
{
    if (isAbsent(m_object.value(key))) {
        return std::nullopt;
    }
    return requiredIntegers(key);
}

QList<std::optional<double>> ContractReader::requiredOptionalNumbers(QLatin1StringView key)
{
    const std::optional<QJsonArray> values = array(key, true);
    QList<std::optional<double>> numbers;
    if (!values) {
        return numbers;
    }
    numbers.reserve(values->size());
    for (const QJsonValue& value : *values) {
        if (value.isNull()) {
            numbers.append(std::nullopt);
        } else if (value.isDouble()) {
            numbers.append(value.toDouble());
        } else {
            m_ok = false;
            return {};
        }
    }
    return numbers;
}

QMap<QString, qint64> ContractReader::requiredIntegerMap(QLatin1StringView key)
{
    const QJsonValue value = m_object.value(key);
    QMap<QString, qint64> map;
    if (!value.isObject()) {
        m_ok = false;
        return map;
    }
    const QJsonObject object = value.toObject();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        const std::optional<qint64> number = integer(it.value());
        if (!number) {
            m_ok = false;
            return {};
        }
        map.insert(it.key(), *number);
    }
    return map;
}

} // namespace quillmere::widgets
