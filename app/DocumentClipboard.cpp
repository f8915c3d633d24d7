/*
 * Turns documents into clipboard payloads and back, with the same JSON text in both formats
 * offered. Copying fills a QMimeData and gives it to the system clipboard; pasting runs from
 * PasteFromClipboard through DocumentOnClipboard to DocumentFromMimeData and merges the result
 * into the store's document. A failure travels back as an empty optional and a reason.
 */
#include "DocumentClipboard.h"

#include "ALEStore.h"
#include "JsonInterchange.h"
#include "QtText.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace sparkloom {

std::unique_ptr<QMimeData> DocumentMimeData(const TEffectLibrary& copied) {
    const QByteArray json = QByteArray::fromStdString(DocumentToJson(copied));
    auto data = std::make_unique<QMimeData>();
    data->setData(kDocumentMimeType, json);
    data->setText(QString::fromUtf8(json));
    return data;
}

void CopyToClipboard(const TEffectLibrary& copied) {
    // The clipboard takes ownership of the payload, hence release.
    QGuiApplication::clipboard()->setMimeData(DocumentMimeData(copied).release());
}

std::optional<TEffectLibrary> DocumentFromMimeData(const QMimeData* data, QString* error) {
    auto fail = [&](const QString& why) -> std::optional<TEffectLibrary> {
        if (error != nullptr) *error = why;
        return std::nullopt;
    };
    if (data == nullptr) return fail("The clipboard is empty.");
    QByteArray json;
    // The own type wins when both formats are there; if its data turns out damaged, the text is
    // not tried.
    if (data->hasFormat(kDocumentMimeType))
        json = data->data(kDocumentMimeType);
    else if (data->hasText())
        json = data->text().toUtf8();
    else
        return fail("The clipboard holds no nodes or effects.");
    // Ordinary text is turned away here with a plain message instead of a parser's; white space
    // before the brace is allowed.
    if (!json.trimmed().startsWith('{')) return fail("The clipboard holds no nodes or effects.");
    TEffectLibrary document;
    TLoadIssues issues;
    try {
        DocumentFromJson(json.toStdString(), document, issues);
    } catch (const TJsonError& e) {
        return fail(QString("The clipboard holds no nodes or effects: %1").arg(QString::fromUtf8(e.what())));
    }
    return document;
}

std::optional<TEffectLibrary> DocumentOnClipboard(QString* error) {
    return DocumentFromMimeData(QGuiApplication::clipboard()->mimeData(), error);
}

std::optional<TPasteResult> PasteFromClipboard(TALEStore& store) {
    QString error;
    const std::optional<TEffectLibrary> copied = DocumentOnClipboard(&error);
    if (!copied) {
        store.Tell(ToStdString(error));
        return std::nullopt;
    }
    return PasteDocument(store.Document, *copied);
}

bool ClipboardMayHoldDocument() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    // Nothing is parsed here, so a paste can still be refused after a true answer: the text "{x"
    // passes this test but is not JSON.
    return data != nullptr && (data->hasFormat(kDocumentMimeType) || data->text().trimmed().startsWith('{'));
}

} // namespace sparkloom
