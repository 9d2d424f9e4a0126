/*
 * Reads a UTF-8 project file of INI-style sections into a TGIS_Project. The file has one [Project]
 * section first, holding format, name, coordinate system and view extent, then any number of
 * [Layer] sections, each naming a data file and its display settings. ProjectReader parses every
 * line before opening anything: project keys are applied at once, while layer entries are only
 * collected. The layers are then opened in file order, so a syntax error anywhere stops before any
 * data file is read. Every problem raises EGIS_Exception carrying the project path and, where
 * known, a line number. OpenLayerFile opens a single data file with default settings.
 */
#include "gis/project_file.h"

#include "gis/errors.h"
#include "gis/layer_pixel.h"
#include "gis/layer_shp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <cmath>

namespace {

// Converts a path to native separators for use in messages.
QString label(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// An unopened layer of the class that reads files with this path's extension; nullptr
// for extensions no layer reads.
std::unique_ptr<TGIS_Layer> layerForFile(const QString& path) {
    // The extension is compared case-insensitively, so "Roads.SHP" is read as a shapefile. A file
    // without an extension gives nullptr.
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext == QLatin1String("shp"))
        return std::make_unique<TGIS_LayerSHP>();
    if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg"))
        return std::make_unique<TGIS_LayerJPG>();
    if (ext == QLatin1String("tif") || ext == QLatin1String("tiff"))
        return std::make_unique<TGIS_LayerTIFF>();
    return nullptr;
}

// One [Layer] section as read, with the line it started on.
struct LayerSection {
    // This is the line of the section header. Entries do not keep their own lines, so every error
    // about a layer points here.
    int line = 0;
    // Keys are stored already lower-cased by read(), and values are trimmed; repeated keys are all
    // kept, in file order.
    QList<std::pair<QString, QString>> entries; // key (lower case), value
    QString value(const char* key) const {
        // The first match is returned. openLayer loops over every entry, though, so for a repeated
        // key other than path, the last value is the one that takes effect.
        for (const auto& [k, v] : entries)
            if (k == QLatin1String(key))
                return v;
        return {};
    }
    bool has(const char* key) const {
        for (const auto& e : entries)
            if (e.first == QLatin1String(key))
                return true;
        return false;
    }
};

class ProjectReader {
public:
    explicit ProjectReader(const QString& path) : m_path(path) {}

    // The [[noreturn]] attribute lets the parse helpers end with a failAt call instead of a return
    // statement.
    [[noreturn]] void fail(const QString& problem) const {
        throw EGIS_Exception(QStringLiteral("プロジェクトファイル「%1」を読み込めません: %2")
                                 .arg(label(m_path), problem));
    }
    [[noreturn]] void failAt(int line, const QString& problem) const {
        fail(QStringLiteral("%1行目: %2").arg(line).arg(problem));
    }

    // Only 1, 0, true and false, in any case, are accepted; "yes" or "2" raises.
    bool parseBool(int line, const QString& key, const QString& v) const {
        if (v == QLatin1String("1") || v.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return true;
        if (v == QLatin1String("0") || v.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            return false;
        failAt(line, QStringLiteral("%1 の値「%2」は 0 か 1 で指定してください").arg(key, v));
    }
    int parseInt(int line, const QString& key, const QString& v) const {
        bool ok = false;
        // A value such as "1.5" or an empty value fails here and is reported with the key's
        // display name.
        const int n = v.toInt(&ok);
        if (!ok)
            failAt(line, QStringLiteral("%1 の値「%2」は整数ではありません").arg(key, v));
        return n;
    }
    double parseScale(int line, const QString& key, const QString& v) const {
        bool ok = false;
        // The ratio form "a:b" needs exactly two parts, b > 0 and a >= 0. For example, "1:25000"
        // gives 0.00004, while "1:2:3" and "1:0" fail. A plain number must be finite and at least
        // 0, and is used as given.
        if (v.contains(QLatin1Char(':'))) {
            const QStringList parts = v.split(QLatin1Char(':'));
            bool okA = false, okB = false;
            const double a = parts.value(0).trimmed().toDouble(&okA);
            const double b = parts.value(1).trimmed().toDouble(&okB);
            if (parts.size() == 2 && okA && okB && b > 0 && a >= 0)
                return a / b;
        } else {
            const double r = v.toDouble(&ok);
            if (ok && r >= 0 && std::isfinite(r))
                return r;
        }
        failAt(line, QStringLiteral("%1 の値「%2」は縮尺として読めません").arg(key, v));
    }
    QColor parseColour(int line, const QString& key, const QString& v, bool* none = nullptr) const {
        // The word "none" is accepted only when the caller passes a pointer to receive it. Without
        // that pointer, "none" fails as an unreadable colour.
        if (none) {
            *none = v.compare(QLatin1String("none"), Qt::CaseInsensitive) == 0;
            if (*none)
                return {};
        }
        // "#RRGGBB" has an opaque alpha OR-ed in: "#FF0000" gives 0xFFFF0000, opaque red.
        // "#AARRGGBB" is read with its own alpha: "#80FF0000" is half-transparent red.
        if (v.startsWith(QLatin1Char('#')) && (v.size() == 7 || v.size() == 9)) {
            bool ok = false;
            const uint n = v.mid(1).toUInt(&ok, 16);
            if (ok)
                return v.size() == 7 ? QColor::fromRgb(0xFF000000u | n) : QColor::fromRgba(n);
        }
        failAt(line, QStringLiteral("%1 の値「%2」は色として読めません (#RRGGBB)").arg(key, v));
    }

    TGIS_Project read(const std::function<void(int, int)>& progress) {
        const QFileInfo info(m_path);
        // The extension is checked before the file's existence, so a wrong type is reported even
        // for a missing file.
        const QString ext = info.suffix().toLower();
        if (ext != QLatin1String("ttkproject") && ext != QLatin1String("ttkgp") &&
            ext != QLatin1String("ttkls"))
            fail(QStringLiteral("拡張子「.%1」はプロジェクトファイルではありません")
                     .arg(info.suffix()));
        QFile file(m_path);
        // isFile() also rejects directories, which would otherwise reach open().
        if (!info.isFile())
            fail(QStringLiteral("ファイルが見つかりません"));
        if (!file.open(QIODevice::ReadOnly))
            fail(QStringLiteral("ファイルを開けません (%1)").arg(file.errorString()));
        const QByteArray bytes = file.readAll();
        // The stateless decoder decodes the whole file in one call. Any invalid UTF-8 sequence
        // sets hasError, and the whole file is rejected rather than read with replacement
        // characters.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = utf8.decode(bytes);
        if (utf8.hasError())
            fail(QStringLiteral("UTF-8 のテキストではありません"));

        TGIS_Project project;
        // The file's base name is used as the project name unless a Name key overrides it.
        project.Name = info.completeBaseName();
        std::vector<LayerSection> layers;
        enum class Section { None, Project, Layer } section = Section::None;
        // Lines are split on '\n' only; the '\r' of a CRLF line ending is removed by the trimmed()
        // call below.
        const QStringList lines = text.split(QLatin1Char('\n'));
        bool sawProject = false;
        for (int n = 0; n < lines.size(); ++n) {
            const int lineNo = n + 1;
            QString line = lines[n];
            // A byte-order mark is only expected at the very start of the file.
            if (n == 0 && line.startsWith(QChar(0xFEFF)))
                line.remove(0, 1);
            line = line.trimmed();
            // Only whole lines are comments; a '#' or ';' inside a value stays part of the value.
            if (line.isEmpty() || line.startsWith(QLatin1Char('#')) ||
                line.startsWith(QLatin1Char(';')))
                continue;
            if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
                const QString name = line.mid(1, line.size() - 2).trimmed();
                // Section names match in any case. [Project] must come before any other section or
                // key, and a second [Project] is rejected.
                if (name.compare(QLatin1String("Project"), Qt::CaseInsensitive) == 0) {
                    if (sawProject || section != Section::None)
                        failAt(lineNo,
                               QStringLiteral("[Project] はファイルの先頭に一つだけ置けます"));
                    sawProject = true;
                    section = Section::Project;
                } else if (name.compare(QLatin1String("Layer"), Qt::CaseInsensitive) == 0) {
                    if (!sawProject)
                        failAt(lineNo,
                               QStringLiteral("最初のセクションは [Project] でなければなりません"));
                    section = Section::Layer;
                    // Each [Layer] header starts a new, empty entry list and records its line for
                    // later errors.
                    layers.push_back({lineNo, {}});
                } else {
                    failAt(lineNo, QStringLiteral("不明なセクション「%1」です").arg(line));
                }
                continue;
            }
            const int eq = line.indexOf(QLatin1Char('='));
            // A negative eq means the line has no '='; zero means the key is empty ("=x"). Both
            // are errors.
            if (eq <= 0)
                failAt(lineNo, QStringLiteral("読めない行です「%1」").arg(line));
            if (section == Section::None)
                failAt(lineNo, QStringLiteral("[Project] より前に設定があります"));
            // Only the first '=' splits the line, so "Caption=a=b" gives key "caption" and value
            // "a=b".
            const QString key = line.left(eq).trimmed().toLower();
            const QString value = line.mid(eq + 1).trimmed();
            if (section == Section::Project)
                readProjectKey(project, lineNo, key, value);
            else
                layers.back().entries.append({key, value});
        }
        // An empty file, or one holding only comments, raises here.
        if (!sawProject)
            fail(QStringLiteral("[Project] セクションがありません"));

        const int total = static_cast<int>(layers.size());
        // Layers open in file order. The duplicate-name check runs after each open and compares
        // the new name against all earlier names, ignoring case, so a duplicate is reported at its
        // own section's line. progress gets (k+1, total) after each layer and is never called when
        // there are no layers.
        for (int k = 0; k < total; ++k) {
            project.Layers.push_back(openLayer(layers[k], project));
            // The condition j + 1 < size stops before the layer just added, so it is never
            // compared with itself.
            for (size_t j = 0; j + 1 < project.Layers.size(); ++j) {
                if (project.Layers[j]->Name().compare(project.Layers.back()->Name(),
                                                      Qt::CaseInsensitive) == 0)
                    failAt(layers[k].line, QStringLiteral("レイヤー名「%1」が重複しています")
                                               .arg(project.Layers.back()->Name()));
            }
            if (progress)
                progress(k + 1, total);
        }
        return project;
    }

private:
    void readProjectKey(TGIS_Project& project, int line, const QString& key, const QString& value) {
        // The format value must be exactly "1". A file with no Format key is accepted.
        if (key == QLatin1String("format")) {
            if (value != QLatin1String("1"))
                failAt(line, QStringLiteral("対応していない形式 Format=%1 です").arg(value));
        } else if (key == QLatin1String("name")) {
            project.Name = value;
        } else if (key == QLatin1String("cs")) {
            project.CS = TGIS_CSCoordinateSystem::FromText(value);
            if (!project.CS.IsValid())
                failAt(line, QStringLiteral("座標系「%1」が分かりません").arg(value));
        } else if (key == QLatin1String("view")) {
            // View needs four comma-separated numbers with the minimum strictly below the maximum.
            // "0,0,100,50" is accepted; "0,0,0,50" fails. The negated comparison also rejects NaN.
            const QStringList parts = value.split(QLatin1Char(','));
            double v[4];
            bool ok = parts.size() == 4;
            // The loop stops at the first value that is not a number, leaving ok false.
            for (int k = 0; ok && k < 4; ++k)
                v[k] = parts[k].trimmed().toDouble(&ok);
            if (!ok || !(v[0] < v[2] && v[1] < v[3]))
                failAt(line,
                       QStringLiteral("View の値「%1」は xmin,ymin,xmax,ymax で指定してください")
                           .arg(value));
            project.View = TGIS_Extent{v[0], v[1], v[2], v[3]};
        }
        // Unknown keys are kept for later versions of the format: ignored.
    }

    std::unique_ptr<TGIS_Layer> openLayer(const LayerSection& s, const TGIS_Project& project) {
        // This reads the first Path entry; any later repeats are skipped in the loop below.
        const QString rel = s.value("path");
        if (rel.isEmpty())
            failAt(s.line, QStringLiteral("レイヤーに Path がありません"));
        // A relative path is resolved against the project file's own directory. Backslashes are
        // turned into slashes first, so "data\roads.shp" is found on any platform.
        const QString full = QFileInfo(rel).isAbsolute()
                                 ? rel
                                 : QFileInfo(m_path).absoluteDir().filePath(
                                       QString(rel).replace(QLatin1Char('\\'), QLatin1Char('/')));
        // The type is checked before existence, so an unsupported extension is reported even when
        // the file is missing.
        std::unique_ptr<TGIS_Layer> layer = layerForFile(full);
        if (!layer)
            failAt(s.line,
                   QStringLiteral("レイヤー「%1」の形式（拡張子）に対応していません").arg(rel));
        if (!QFileInfo(full).isFile())
            failAt(s.line,
                   QStringLiteral("レイヤーのファイル「%1」が見つかりません").arg(label(full)));

        layer->SetPath(full);
        // The file's base name is the default layer name; a Name entry replaces it, but it may not
        // be empty.
        layer->SetName(QFileInfo(full).completeBaseName());
        TGIS_ParamsSection& p = layer->Params();
        // Entries are applied in file order, so a repeated key's last value wins. A key that
        // matches no branch is ignored without error.
        for (const auto& [key, value] : s.entries) {
            if (key == QLatin1String("path"))
                continue;
            if (key == QLatin1String("name")) {
                if (value.isEmpty())
                    failAt(s.line, QStringLiteral("レイヤー名が空です"));
                layer->SetName(value);
            } else if (key == QLatin1String("caption"))
                layer->SetCaption(value);
            else if (key == QLatin1String("group"))
                layer->SetGroup(value);
            else if (key == QLatin1String("visible"))
                layer->SetActive(parseBool(s.line, QStringLiteral("Visible"), value));
            else if (key == QLatin1String("basemap"))
                layer->SetBasemap(parseBool(s.line, QStringLiteral("Basemap"), value));
            else if (key == QLatin1String("hidefromlegend"))
                layer->SetHideFromLegend(
                    parseBool(s.line, QStringLiteral("HideFromLegend"), value));
            else if (key == QLatin1String("minscale"))
                p.MinScale = parseScale(s.line, QStringLiteral("MinScale"), value);
            else if (key == QLatin1String("maxscale"))
                p.MaxScale = parseScale(s.line, QStringLiteral("MaxScale"), value);
            else if (key == QLatin1String("transparency"))
                layer->SetTransparency(parseInt(s.line, QStringLiteral("Transparency"), value));
            else if (key == QLatin1String("codepage"))
                layer->SetCodePage(parseInt(s.line, QStringLiteral("CodePage"), value));
            else if (key == QLatin1String("areacolor")) {
                // "none" sets NoFill and leaves the fill colour as it was. A colour value clears
                // NoFill and sets the colour.
                bool none = false;
                const QColor c = parseColour(s.line, QStringLiteral("AreaColor"), value, &none);
                p.Area.NoFill = none;
                if (!none)
                    p.Area.Color = c;
            } else if (key == QLatin1String("areaoutlinecolor"))
                p.Area.OutlineColor =
                    parseColour(s.line, QStringLiteral("AreaOutlineColor"), value);
            else if (key == QLatin1String("areaoutlinewidth"))
                p.Area.OutlineWidth = parseInt(s.line, QStringLiteral("AreaOutlineWidth"), value);
            else if (key == QLatin1String("linecolor"))
                p.Line.Color = parseColour(s.line, QStringLiteral("LineColor"), value);
            else if (key == QLatin1String("linewidth"))
                p.Line.Width = parseInt(s.line, QStringLiteral("LineWidth"), value);
            else if (key == QLatin1String("markercolor"))
                p.Marker.Color = parseColour(s.line, QStringLiteral("MarkerColor"), value);
            else if (key == QLatin1String("markersize"))
                p.Marker.Size = parseInt(s.line, QStringLiteral("MarkerSize"), value);
            else if (key == QLatin1String("markerstyle"))
                p.Marker.Style = parseMarker(s.line, value);
        }
        // Open runs after every setting has been applied. Only EGIS_Exception is caught; it is
        // raised again through failAt, so its message gains the project path and the section's
        // line. Other exceptions pass through unchanged.
        try {
            layer->Open();
        } catch (const EGIS_Exception& e) {
            failAt(s.line, e.message());
        }
        // Data that does not say its system (no .prj, a world file) is taken to be in the
        // project's: nothing is reprojected anyway.
        if (project.CS.IsValid() && !layer->CS().IsValid())
            layer->SetCS(project.CS);
        return layer;
    }

    TGIS_MarkerStyle parseMarker(int line, const QString& v) const {
        // Style names match in any case. A name not in this table raises.
        static const std::pair<const char*, TGIS_MarkerStyle> styles[] = {
            {"box", TGIS_MarkerStyle::Box},
            {"circle", TGIS_MarkerStyle::Circle},
            {"cross", TGIS_MarkerStyle::Cross},
            {"diagcross", TGIS_MarkerStyle::DiagCross},
            {"triangleup", TGIS_MarkerStyle::TriangleUp},
            {"triangledown", TGIS_MarkerStyle::TriangleDown},
            {"triangleleft", TGIS_MarkerStyle::TriangleLeft},
            {"triangleright", TGIS_MarkerStyle::TriangleRight}};
        for (const auto& [name, style] : styles)
            if (v.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
                return style;
        failAt(line, QStringLiteral("MarkerStyle の値「%1」は使えません").arg(v));
    }

    QString m_path;
};

} // namespace

TGIS_Project ReadProjectFile(const QString& path,
                             const std::function<void(int pos, int end)>& progress) {
    // A fresh reader is made for each call, so no state is shared between reads.
    return ProjectReader(path).read(progress);
}

std::unique_ptr<TGIS_Layer> OpenLayerFile(const QString& path) {
    const QFileInfo info(path);
    // Unlike a project layer, the file's existence is not checked here; a missing file is left to
    // Open() to report, and its exception propagates unchanged.
    std::unique_ptr<TGIS_Layer> layer = layerForFile(path);
    if (!layer)
        throw EGIS_Exception(
            QStringLiteral("ファイル「%1」の形式（拡張子「.%2」）には対応していません")
                .arg(label(path), info.suffix()));
    layer->SetPath(path);
    layer->SetName(info.completeBaseName());
    // Open() runs with the layer's default settings, since no project entries apply.
    layer->Open();
    return layer;
}
