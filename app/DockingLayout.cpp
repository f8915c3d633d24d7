/*
 * Saves and loads two small XML files: the dock arrangement of the main windows, and the settings.
 * Both go through WriteXml and ReadXml, which handle the file, the root element, the version and
 * the errors, while a callback deals with the content. File and XML faults throw TDockingError. A
 * bad single value in the settings is only added to a list of problems and leaves the starting
 * value in force. Layouts are collected first and applied after the whole file has been read.
 */
#include "DockingLayout.h"

#include "DockHostSite.h"
#include "Gizmos.h"

#include <QColor>
#include <QFile>
#include <QMainWindow>
#include <QSaveFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <functional>

namespace sparkloom {

namespace {

constexpr auto kLayoutRoot = "SparkloomLayout";
constexpr auto kSettingsRoot = "SparkloomDockingSettings";
// Readers demand exactly this string, so changing it makes them refuse files written before, both
// layouts and settings.
constexpr auto kFormatVersion = "1";

std::string Text(const QString& s) {
    return s.toStdString();
}

void WriteXml(const QString& fileName, const std::function<void(QXmlStreamWriter&)>& body) {
    // QSaveFile writes to a temporary file and replaces the target only on commit, so an exception
    // from body or a failed write leaves the previous file in place.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        throw TDockingError(Text("cannot write " + fileName + ": " + file.errorString()));
    QXmlStreamWriter xml(&file);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    body(xml);
    xml.writeEndDocument();
    // A write error short-circuits the commit, and the unfinished file is then discarded.
    if (xml.hasError() || !file.commit())
        throw TDockingError(Text("cannot write " + fileName + ": " + file.errorString()));
}

// Reads the whole file and hands each element below the root to element; throws on any XML fault.
void ReadXml(const QString& fileName, const char* rootName,
             const std::function<void(QXmlStreamReader&)>& element) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) throw TDockingError(Text(file.errorString()));
    QXmlStreamReader xml(&file);
    if (!xml.readNextStartElement()) {
        if (xml.hasError()) throw TDockingError(Text(xml.errorString()));
        throw TDockingError("the file holds no XML element");
    }
    if (xml.name() != QLatin1String(rootName))
        throw TDockingError(
            Text("the root element is <" + xml.name().toString() + ">, expected <" + rootName + ">"));
    // A missing attribute reads as empty and is refused like any other version.
    if (xml.attributes().value("version") != QLatin1String(kFormatVersion))
        throw TDockingError(
            Text("unsupported version \"" + xml.attributes().value("version").toString() + "\""));
    while (xml.readNextStartElement()) element(xml);
    // The loop ends both at the root's end tag and on an error, and only this check tells them
    // apart. The callback must consume its element to the end, or the loop would go down into its
    // children.
    if (xml.hasError())
        throw TDockingError(
            Text(xml.errorString() +
                 QString(" (line %1, column %2)").arg(xml.lineNumber()).arg(xml.columnNumber())));
}

// An absent or empty attribute gives an empty array, which the caller takes as nothing to restore.
QByteArray Base64Attribute(QXmlStreamReader& xml, const char* name) {
    const auto value = xml.attributes().value(name);
    if (value.isEmpty()) return {};
    // The strict option makes a stray character an error; by default Qt skips it and would return
    // altered bytes.
    const auto decoded =
        QByteArray::fromBase64Encoding(value.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw TDockingError(
            Text(QString("the attribute %1 on line %2 is not base64").arg(name).arg(xml.lineNumber())));
    return *decoded;
}

// Pairs an element name with a member pointer, so that writing and reading share one table and a
// new switch needs only one more row. The names are part of the file format.
struct TSettingField {
    const char* Name;
    bool TDockingSettings::*Field;
};
constexpr TSettingField kSettingFields[] = {
    {"AnimatedDocks", &TDockingSettings::AnimatedDocks},
    {"AllowNestedDocks", &TDockingSettings::AllowNestedDocks},
    {"AllowTabbedDocks", &TDockingSettings::AllowTabbedDocks},
    {"GroupedDragging", &TDockingSettings::GroupedDragging},
    {"VerticalTabs", &TDockingSettings::VerticalTabs},
    {"PreviewGrid", &TDockingSettings::PreviewGrid},
    {"PreviewReadout", &TDockingSettings::PreviewReadout},
    {"PreviewGizmos", &TDockingSettings::PreviewGizmos},
    {"PreviewTintSelection", &TDockingSettings::PreviewTintSelection},
    {"AskBeforeDiscardingChanges", &TDockingSettings::AskBeforeDiscardingChanges},
};

} // namespace

void WriteLayout(const QString& fileName, const std::vector<QMainWindow*>& panels) {
    WriteXml(fileName, [&](QXmlStreamWriter& xml) {
        xml.writeStartElement(kLayoutRoot);
        xml.writeAttribute("version", kFormatVersion);
        for (QMainWindow* panel : panels) {
            xml.writeStartElement("Panel");
            xml.writeAttribute("name", panel->objectName());
            // Only a top-level window has a position of its own to save; a panel embedded in
            // another window stores just its dock state.
            if (panel->isWindow())
                xml.writeAttribute("geometry", QString::fromLatin1(panel->saveGeometry().toBase64()));
            xml.writeAttribute("state", QString::fromLatin1(panel->saveState().toBase64()));
            xml.writeEndElement();
        }
        xml.writeEndElement();
    });
}

void ReadLayout(const QString& fileName, const std::vector<QMainWindow*>& panels) {
    struct TRead {
        QMainWindow* Panel;
        QByteArray Geometry, State;
    };
    std::vector<TRead> found;
    ReadXml(fileName, kLayoutRoot, [&](QXmlStreamReader& xml) {
        if (xml.name() == QLatin1String("Panel")) {
            const QString name = xml.attributes().value("name").toString();
            // Panels are matched by object name, so one that was renamed, or that the file does
            // not mention, keeps its present arrangement.
            for (QMainWindow* panel : panels)
                if (panel->objectName() == name)
                    found.push_back({panel, Base64Attribute(xml, "geometry"), Base64Attribute(xml, "state")});
        }
        // Runs for unknown elements too, so they are passed over without an error.
        xml.skipCurrentElement();
    });
    // Only a file read in full is applied, so a damaged one leaves the windows as they were.
    for (const TRead& r : found) {
        // Geometry goes first, so that the docks are laid out in a window that already has its
        // restored size.
        if (!r.Geometry.isEmpty() && !r.Panel->restoreGeometry(r.Geometry))
            throw TDockingError(Text("the window geometry of " + r.Panel->objectName() + " is damaged"));
        if (!r.State.isEmpty() && !r.Panel->restoreState(r.State))
            throw TDockingError(Text("the dock layout of " + r.Panel->objectName() + " is damaged"));
    }
}

void WriteSettings(const QString& fileName, const TDockingSettings& settings) {
    WriteXml(fileName, [&](QXmlStreamWriter& xml) {
        xml.writeStartElement(kSettingsRoot);
        xml.writeAttribute("version", kFormatVersion);
        xml.writeTextElement("HeaderStyle", settings.HeaderStyle);
        for (const TSettingField& f : kSettingFields)
            xml.writeTextElement(f.Name, settings.*f.Field ? "true" : "false");
        xml.writeTextElement("PreviewBackground", settings.PreviewBackground);
        // The kinds share one element, separated by commas, and the reader splits at the same
        // character. The file lists below get one element per path instead, since a path may
        // contain a comma.
        xml.writeTextElement("PreviewHiddenGizmos", settings.PreviewHiddenGizmos.join(','));
        for (const QString& file : settings.RecentFiles) xml.writeTextElement("RecentFile", file);
        for (const QString& file : settings.TextureLibraries) xml.writeTextElement("TextureLibrary", file);
        xml.writeEndElement();
    });
}

// Starts from the values passed in and overwrites only what the file gives in valid form, so a
// missing element keeps its starting value. When the file itself is damaged, ReadXml throws and
// nothing is returned.
TDockingSettings ReadSettings(const QString& fileName, TDockingSettings start, QStringList& problems) {
    TDockingSettings read = start;
    // Lists in the file replace the starting ones; a file written before they existed keeps them.
    bool recentRead = false, librariesRead = false;
    ReadXml(fileName, kSettingsRoot, [&](QXmlStreamReader& xml) {
        const QString name = xml.name().toString();
        // This also moves the reader past the end tag, as ReadXml needs. A child element inside a
        // setting raises an XML error, which ends the reading.
        const QString value = xml.readElementText().trimmed();
        if (name == "RecentFile" || name == "TextureLibrary") {
            const bool recent = name == "RecentFile";
            QStringList& list = recent ? read.RecentFiles : read.TextureLibraries;
            bool& seen = recent ? recentRead : librariesRead;
            // Only the first element of each kind clears its list: starting from a, a file with b,
            // c and b again gives b, c. A single empty element leaves the list empty.
            if (!seen) list.clear();
            seen = true;
            if (!value.isEmpty() && !list.contains(value)) list << value;
            return;
        }
        if (name == "PreviewBackground") {
            // The '#' is asked for separately because Qt also accepts colour names such as "red".
            if (!QColor::isValidColorName(value) || !value.startsWith('#')) {
                problems << "PreviewBackground is \"" + value + "\", expected #rrggbb";
                return;
            }
            // The round trip through QColor settles on one spelling: "#ABC" is stored as
            // "#aabbcc".
            read.PreviewBackground = QColor::fromString(value).name();
            return;
        }
        if (name == "PreviewHiddenGizmos") {
            // Gathered apart from the result, so that one unknown kind rejects the whole element
            // and keeps the starting list. An empty value passes and hides nothing.
            QStringList hidden;
            for (const QString& kind : value.split(',', Qt::SkipEmptyParts)) {
                const QString trimmed = kind.trimmed();
                bool known = false;
                for (std::size_t k = 0; k < kGizmoKinds; ++k)
                    known = known || trimmed == QLatin1String(GizmoKindName(static_cast<TGizmoKind>(k)));
                if (!known) {
                    problems << "PreviewHiddenGizmos names \"" + trimmed + "\", an unknown kind of gizmo";
                    return;
                }
                if (!hidden.contains(trimmed)) hidden << trimmed;
            }
            read.PreviewHiddenGizmos = hidden;
            return;
        }
        if (name == "HeaderStyle") {
            // Checked here because SetHeaderStyle takes an unknown string without complaint.
            if (!DockHeaderStyles().contains(value)) {
                problems << "HeaderStyle is \"" + value + "\", an unknown header style";
                return;
            }
            read.HeaderStyle = value;
            return;
        }
        // A name that matches no row falls through silently, so files with further settings can
        // still be read. The comparison is exact: "True" or "1" is reported as a problem and
        // leaves the field alone.
        for (const TSettingField& f : kSettingFields)
            if (name == QLatin1String(f.Name)) {
                if (value != "true" && value != "false")
                    problems << name + " is \"" + value + "\", expected true or false";
                else
                    read.*f.Field = value == "true";
            }
    });
    return read;
}

} // namespace sparkloom
