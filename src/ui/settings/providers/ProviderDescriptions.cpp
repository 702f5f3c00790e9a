#include "ui/settings/providers/ProviderDescriptions.h"

#include "core/ToolDescriptor.h"

#include <QStringList>

namespace quillmere::ui::settings::ProviderDescriptions {

namespace {

using core::ToolID;

// Joins the pieces of a text with single spaces, except before a piece that opens with a
// punctuation mark.
QString joinedPieces(const QStringList& pieces)
{
    QString text;
    for (const QString& piece : pieces) {
        if (!text.isEmpty() && !piece.front().isPunct()) {
            text.append(QLatin1Char(' '));
        }
        text.append(piece);
    }
    return text;
}

} // namespace

QString description(ToolID tool)
{
    QStringList pieces;
    for (const char* piece : core::toolDescriptor(tool).description) {
        pieces.append(QString::fromUtf8(piece));
    }
    return joinedPieces(pieces);
}

std::optional<QString> signInCommand(ToolID tool)
{
    if (const char* command = core::toolDescriptor(tool).signInCommand) {
        return QString::fromUtf8(command);
    }
    return std::nullopt;
}

} // namespace quillmere::ui::settings::ProviderDescriptions
