#include "output.h"

#include "photo.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <variant>

namespace samples {
namespace fs = std::filesystem;
namespace {

struct DatasetCloser {
    void operator()(GDALDataset* ds) const {
        if (ds)
            GDALClose(ds);
    }
};
using DatasetPtr = std::unique_ptr<GDALDataset, DatasetCloser>;

// Turns every GDAL warning or error raised while it lives into an exception
// at check(): a silently truncated attribute must not reach the samples.
class GdalErrorTrap {
public:
    GdalErrorTrap() { CPLPushErrorHandlerEx(&GdalErrorTrap::handler, this); }
    ~GdalErrorTrap() { CPLPopErrorHandler(); }
    GdalErrorTrap(const GdalErrorTrap&) = delete;
    GdalErrorTrap& operator=(const GdalErrorTrap&) = delete;

    void check(const std::string& what) const {
        if (!m_messages.empty())
            throw std::runtime_error(what + ": " + m_messages);
    }

private:
    static void CPL_STDCALL handler(CPLErr level, CPLErrorNum, const char* message) {
        if (level < CE_Warning)
            return;
        auto* self = static_cast<GdalErrorTrap*>(CPLGetErrorHandlerUserData());
        self->m_messages += message;
        self->m_messages += "; ";
    }
    std::string m_messages;
};

void writeText(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush())
        throw std::runtime_error("cannot write " + path.string());
}

GDALDriver* driver(const char* name) {
    GDALDriver* d = GetGDALDriverManager()->GetDriverByName(name);
    if (!d)
        throw std::runtime_error(std::string("GDAL driver missing: ") + name);
    return d;
}

// ---- shapefiles ----

using Value = std::variant<std::string, int, double>;

struct FieldSpec {
    const char* name;
    OGRFieldType type;
    int width;
    int precision = 0;
};

struct Record {
    std::unique_ptr<OGRGeometry> geometry;
    std::vector<Value> values;
};

double easting(double x) {
    return kOriginEasting + x;
}
double northing(double y) {
    return kOriginNorthing + y;
}

std::unique_ptr<OGRGeometry> polygon(const Ring& ring) {
    auto lr = std::make_unique<OGRLinearRing>();
    for (const Pt& p : ring)
        lr->addPoint(easting(p.x), northing(p.y));
    lr->closeRings();
    auto poly = std::make_unique<OGRPolygon>();
    poly->addRingDirectly(lr.release());
    return poly;
}

std::unique_ptr<OGRGeometry> lineString(const Line& line) {
    auto ls = std::make_unique<OGRLineString>();
    for (const Pt& p : line)
        ls->addPoint(easting(p.x), northing(p.y));
    return ls;
}

std::unique_ptr<OGRGeometry> point(Pt p) {
    return std::make_unique<OGRPoint>(easting(p.x), northing(p.y));
}

void removeShapefile(const fs::path& shp) {
    for (const char* ext : {".shp", ".shx", ".dbf", ".prj", ".cpg", ".qix"}) {
        fs::path f = shp;
        f.replace_extension(ext);
        fs::remove(f);
    }
}

void writeShapefile(const fs::path& shp, OGRwkbGeometryType type,
                    const std::vector<FieldSpec>& fields, std::vector<Record> records,
                    const Edition& edition) {
    removeShapefile(shp);
    GdalErrorTrap trap;
    {
        DatasetPtr ds(
            driver("ESRI Shapefile")->Create(shp.string().c_str(), 0, 0, 0, GDT_Unknown, nullptr));
        if (!ds)
            throw std::runtime_error("cannot create " + shp.string());
        OGRSpatialReference srs;
        srs.importFromEPSG(6677);
        srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        CPLStringList options;
        options.SetNameValue("ENCODING", edition.encoding.c_str());
        options.SetNameValue("DBF_DATE_LAST_UPDATE", edition.dbfDate.c_str());
        OGRLayer* layer = ds->CreateLayer(shp.stem().string().c_str(), &srs, type, options.List());
        if (!layer)
            throw std::runtime_error("cannot create layer " + shp.string());
        for (const FieldSpec& f : fields) {
            OGRFieldDefn defn(f.name, f.type);
            defn.SetWidth(f.width);
            defn.SetPrecision(f.precision);
            if (layer->CreateField(&defn) != OGRERR_NONE)
                throw std::runtime_error(std::string("cannot create field ") + f.name);
        }
        for (Record& r : records) {
            OGRFeature feature(layer->GetLayerDefn());
            feature.SetGeometryDirectly(r.geometry.release());
            for (size_t k = 0; k < r.values.size(); ++k) {
                const int idx = int(k);
                if (const auto* s = std::get_if<std::string>(&r.values[k]))
                    feature.SetField(idx, s->c_str());
                else if (const auto* i = std::get_if<int>(&r.values[k]))
                    feature.SetField(idx, *i);
                else
                    feature.SetField(idx, std::get<double>(r.values[k]));
            }
            if (layer->CreateFeature(&feature) != OGRERR_NONE)
                throw std::runtime_error("cannot write a feature to " + shp.string());
        }
    }
    trap.check(shp.string());
    // GDAL names the code page "CP932"; the common form that other GIS
    // software writes is the bare number.
    fs::path cpg = shp;
    cpg.replace_extension(".cpg");
    writeText(cpg, edition.cpg + "\n");
}

double roundedArea(const Ring& ring) {
    return std::round(ringArea(ring) * 100) / 100;
}

template <class T, class Fn>
std::vector<Record> recordsOf(const std::vector<T>& items, Fn toRecord) {
    std::vector<Record> records;
    for (const T& item : items)
        records.push_back(toRecord(item));
    return records;
}

} // namespace

void writeLayers(const Town& town, const Edition& edition, const fs::path& folder) {
    const fs::path data = folder / "data";
    fs::create_directories(data);

    writeShapefile(data / "zukaku.shp", wkbPolygon,
                   {{"図郭No", OFTString, 10}, {"縮尺", OFTInteger, 6}},
                   recordsOf(mapSheets(),
                             [](const Sheet& s) {
                                 return Record{polygon(s.ring), {s.number, 500}};
                             }),
                   edition);
    writeShapefile(
        data / "tatemono.shp", wkbPolygon,
        {{"種別", OFTString, 20},
         {"階数", OFTInteger, 3},
         {"名称", OFTString, 60},
         {"面積", OFTReal, 10, 2}},
        recordsOf(
            town.buildings,
            [](const Building& b) {
                return Record{polygon(b.ring), {b.kind, b.floors, b.name, roundedArea(b.ring)}};
            }),
        edition);
    writeShapefile(data / "douro.shp", wkbLineString,
                   {{"路線名", OFTString, 40}, {"種別", OFTString, 10}, {"幅員", OFTReal, 5, 1}},
                   recordsOf(town.roads,
                             [](const Road& r) {
                                 return Record{lineString(r.line), {r.name, r.kind, r.width}};
                             }),
                   edition);
    writeShapefile(data / "kasen.shp", wkbLineString,
                   {{"河川名", OFTString, 30}, {"種別", OFTString, 20}, {"幅員", OFTReal, 5, 1}},
                   recordsOf(town.waters,
                             [](const Water& w) {
                                 return Record{lineString(w.line), {w.name, w.kind, w.width}};
                             }),
                   edition);
    writeShapefile(data / "shokasen.shp", wkbPoint,
                   {{"番号", OFTString, 10}, {"種別", OFTString, 10}, {"口径", OFTInteger, 4}},
                   recordsOf(town.hydrants,
                             [](const Hydrant& h) {
                                 return Record{point(h.at), {h.id, h.kind, h.bore}};
                             }),
                   edition);
}

void writePhotos(const Town& town, const Edition& edition, const fs::path& folder) {
    const fs::path photoDir = folder / "photo";
    fs::create_directories(photoDir);
    const Image image = renderTown(town);
    const int sheetPx = int(kSheetWidth / kPixelSize);
    const int sheetPy = int(kSheetHeight / kPixelSize);
    for (const Sheet& s : mapSheets()) {
        const Box box = boxOf(s.ring);
        const int left = int(box.x0 / kPixelSize);
        const int top = int((kTownHeight - box.y1) / kPixelSize);
        Image tile = cutSheet(image, left, top, sheetPx, sheetPy);

        GdalErrorTrap trap;
        DatasetPtr mem(driver("MEM")->Create("", sheetPx, sheetPy, 3, GDT_Byte, nullptr));
        if (!mem ||
            mem->RasterIO(GF_Write, 0, 0, sheetPx, sheetPy, tile.rgb.data(), sheetPx, sheetPy,
                          GDT_Byte, 3, nullptr, 3, 3 * sheetPx, 1, nullptr) != CE_None)
            throw std::runtime_error("cannot build the photo of " + s.number);
        double gt[6] = {easting(box.x0), kPixelSize, 0, northing(box.y1), 0, -kPixelSize};

        const fs::path file = photoDir / (s.number + (edition.tiffPhotos ? ".tif" : ".jpg"));
        fs::remove(file);
        CPLStringList options;
        GDALDriver* out = nullptr;
        if (edition.tiffPhotos) {
            // GeoTIFF keys and a world file agree, so either way of reading
            // the photo places it on its sheet.
            mem->SetGeoTransform(gt);
            OGRSpatialReference srs;
            srs.importFromEPSG(6677);
            mem->SetSpatialRef(&srs);
            options.SetNameValue("COMPRESS", "JPEG");
            options.SetNameValue("JPEG_QUALITY", "80");
            options.SetNameValue("PHOTOMETRIC", "YCBCR");
            out = driver("GTiff");
        } else {
            options.SetNameValue("QUALITY", "75");
            out = driver("JPEG");
        }
        DatasetPtr written(out->CreateCopy(file.string().c_str(), mem.get(), FALSE, options.List(),
                                           nullptr, nullptr));
        if (!written)
            throw std::runtime_error("cannot write " + file.string());
        written.reset();
        if (!GDALWriteWorldFile(file.string().c_str(), edition.tiffPhotos ? "tfw" : "jgw", gt))
            throw std::runtime_error("cannot write the world file of " + file.string());
        trap.check(file.string());
    }
}

void writeProject(const Edition& edition, const fs::path& folder) {
    const bool later = edition.year >= 2024;
    std::ostringstream p;
    p << "# みどり町 " << edition.year << "年測量の基本図と施設 (tools/make_samples で生成)\n"
      << "[Project]\n"
      << "Format=1\n"
      << "Name=みどり町 " << edition.year << "年\n"
      << "CS=EPSG:6677\n"
      << "View=-6760,-29600,-6060,-29150\n";
    auto layer = [&](const char* path, const char* name, const char* group,
                     std::initializer_list<const char*> style) {
        p << "\n[Layer]\nPath=" << path << "\nName=" << name << "\nGroup=" << group << "\n";
        for (const char* line : style)
            p << line << "\n";
    };
    // The sheet frames have no fill: drawn above the buildings they would be the
    // first polygon found under a click, so they lie beneath every other layer.
    layer("data/zukaku.shp", "図郭", "基本図",
          {"AreaColor=none", "AreaOutlineColor=#0000FF", "AreaOutlineWidth=2"});
    layer("data/kasen.shp", "河川", "基本図",
          {later ? "LineColor=#2F6FD0" : "LineColor=#3C78D8", "LineWidth=4"});
    layer("data/douro.shp", "道路", "基本図",
          {later ? "LineColor=#D02090" : "LineColor=#E06020", "LineWidth=2"});
    layer("data/tatemono.shp", "建物", "基本図",
          {later ? "AreaColor=#60A0C8F0" : "AreaColor=#60F5D0A0",
           later ? "AreaOutlineColor=#2050A0" : "AreaOutlineColor=#A05020", "AreaOutlineWidth=1"});
    layer("data/shokasen.shp", "消火栓", "施設",
          {"MarkerColor=#FF0000", later ? "MarkerSize=-10" : "MarkerSize=-8",
           later ? "MarkerStyle=TriangleUp" : "MarkerStyle=Circle", "MinScale=1:5000"});
    writeText(folder / edition.projectFile, p.str());
}

void writeIni(const fs::path& root) {
    std::ostringstream ini;
    ini << "[作業環境]\n";
    for (int w = 1; w <= 2; ++w) {
        const std::string n = w == 1 ? "１" : "２";
        const std::string k = "航空写真自動表示" + n + "：";
        ini << k << "画面外自動クリア=1\n" << k << "ビュー範囲が変更されると自動表示を実行=1\n";
    }
    for (int w = 1; w <= 2; ++w) {
        const std::string n = w == 1 ? "１" : "２";
        const std::string k = "航空写真自動表示" + n + "：";
        ini << k << "レイヤー名=図郭\n"
            << k << "フィールド名=図郭No\n"
            << k << "縮尺=10000\n"
            << k << "縮尺（個別）=25000\n"
            << k << "フォルダ名=@SAMPLE_DIR@/" << (w == 1 ? "2015" : "2024") << "/photo\n"
            << k << "ファイル拡張子=" << (w == 1 ? "JPG" : "TIF") << "\n"
            << k << "透過値=100\n"
            << k << "赤ピクセル=0\n"
            << k << "緑ピクセル=0\n"
            << k << "青ピクセル=0\n"
            << k << "透明色ピクセルゾーン１=$FFFFFFFF\n"
            << k << "透明色ピクセルゾーン２=$FFFFFFFF\n";
    }
    for (const char* n : {"１", "２"}) {
        ini << "指定がないときの検索時優先レイヤー名" << n << "=建物\n"
            << "指定がないときの検索時優先フィールド名" << n << "=名称\n";
    }
    ini << "[印刷設定]\n"
        << "テンプレートファイル名=@SAMPLE_DIR@/print/town_a3.tpl\n"
        << "縮尺=1/5000\n"
        << "テキスト１=みどり町 新旧比較図\n"
        << "テキスト２=平成27年(2015年)調査\n"
        << "テキスト３=令和6年(2024年)調査\n"
        << "テキスト４=@PRINTSCALE@\n"
        << "テキスト５=@VIEWSCALE@\n"
        << "テキスト８=@DATETIME@:yyyy年mm月dd日印刷\n"
        << "印刷の中心基準=0\n";
    writeText(root / "quenlow_sync.ini", ini.str());
}

void writePrintTemplate(const fs::path& root) {
    fs::create_directories(root / "print");
    writeText(root / "print" / "town_a3.tpl",
              "# みどり町 新旧比較図: A3 横、左に地図1、右に地図2\n"
              "# 書式は docs/print-template-format.md (位置は用紙の左上から mm)\n"
              "PAPER=A3\n"
              "ORIENTATION=LANDSCAPE\n"
              "BOX=5,5,410,287,0.5\n"
              "\n"
              "# 表題と二つの地図の見出し (印刷フォームのテキスト１～３)\n"
              "TEXT1.RECT=10,8,400,12\n"
              "TEXT1.FONT=18,BOLD\n"
              "TEXT1.ALIGN=CENTER\n"
              "TEXT2.RECT=10,22,195,7\n"
              "TEXT2.FONT=11\n"
              "TEXT3.RECT=215,22,195,7\n"
              "TEXT3.FONT=11\n"
              "\n"
              "MAP1=10,30,195,225\n"
              "MAP1.FRAME=0.3\n"
              "MAP1.SCALEBAR=10,259,70,16\n"
              "MAP1.LEGEND=85,259,60,28\n"
              "MAP2=215,30,195,225\n"
              "MAP2.FRAME=0.3\n"
              "MAP2.SCALEBAR=215,259,70,16\n"
              "MAP2.LEGEND=290,259,60,28\n"
              "\n"
              "# 縮尺 (テキスト４、５) と欄外の記載 (テキスト６はこのファイルの文字が優先)\n"
              "TEXT4.RECT=150,260,60,7\n"
              "TEXT5.RECT=150,268,60,7\n"
              "TEXT6=みどり町 都市整備課\n"
              "TEXT6.RECT=355,260,55,7\n"
              "TEXT6.ALIGN=RIGHT\n"
              "TEXT7.RECT=355,268,55,7\n"
              "TEXT7.ALIGN=RIGHT\n"
              "TEXT8.RECT=355,276,55,7\n"
              "TEXT8.FONT=9\n"
              "TEXT8.ALIGN=RIGHT\n");
}

void writeReadme(const fs::path& root) {
    writeText(root / "README.md",
              "# Sample projects\n"
              "\n"
              "Generated by `tools/make_samples` (`make_samples <folder>`); do not edit by\n"
              "hand, change the generator and run it again: the test `test_samples` checks\n"
              "that this folder is exactly what the generator writes.\n"
              "\n"
              "The fictional town みどり町 in JGD2011 plane rectangular zone IX (EPSG:6677),\n"
              "surveyed in 2015 and 2024 (new estate across the river, a straightened road,\n"
              "some buildings pulled down, the nursery replaced by a community centre).\n"
              "\n"
              "- `2015/town_2015.ttkgp`: attributes in Shift_JIS (`.cpg` 932), aerial photos\n"
              "  `2015/photo/<sheet>.jpg` with `.jgw` world files.\n"
              "- `2024/town_2024.ttkproject`: attributes in UTF-8 (`.cpg` UTF-8), aerial\n"
              "  photos `2024/photo/<sheet>.tif` (GeoTIFF, JPEG compressed) with `.tfw`.\n"
              "- Layers: 図郭 (4 x 4 sheets of 400 m x 300 m, field 図郭No), 建物 (種別, 階数,\n"
              "  名称, 面積), 道路 (路線名, 種別, 幅員), 河川 (河川名, 種別, 幅員), 消火栓\n"
              "  (番号, 種別, 口径).\n"
              "- `quenlow_sync.ini`: starter settings; `scripts/run.sh` replaces\n"
              "  `@SAMPLE_DIR@` with this folder's absolute path and puts the file beside\n"
              "  the program.\n"
              "- `print/town_a3.tpl`: print template (A3 landscape, the two maps side by\n"
              "  side with scale bars and legends); the starter ini selects it.\n");
}

} // namespace samples
