// Form fields: fill_form sets every kind of field and draws the value so another reader shows it;
// a refused value leaves the file byte for byte as it was; flatten_form turns the fields into
// page content; form_fields lists them and tells an XFA-only form apart. Values are read back
// with qpdf (field values) and poppler (what the page shows).
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>

#include "tests/test_support.h"

using namespace engine_test;

namespace {

// Builds small PDF forms by hand, sends them to the engine as requests and checks the outcome with
// readers that share no code path with the request. The helpers chain by file path: stream
// supplies stream objects to make_form, which writes the form; fill sends names and values for it,
// and qpdf_fields reopens the same path to see what was stored. Edits happen in place, so the
// order of calls inside a test matters: later steps start from the file the earlier ones left.
// Tests of refusals therefore keep the file's bytes from before the call and compare them
// afterwards.
std::string stream(const std::string& dict, const std::string& data)
{
    // The length covers the bytes of data alone, not the line break added before endstream. The
    // blue square's content, for example, gives /Length 23 and an empty appearance gives /Length
    // 0.
    return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// A form with one field of every kind, a hierarchical name and a read-only field:
//   persona.nombre (text, MaxLen 20), persona.notas (multi-line text), acepta (check box, on
//   state "Si"), color (radio: "rojo", "azul"), ciudad (combo), destino (editable combo),
//   idioma (list box), fijo (read-only text), enviar (push button).
// `extra_fields` are more field objects (as dictionaries, each put on the page) numbered from 31;
// one starting with "!" is an object of its own, neither field nor widget.
std::string make_form(const std::string& path, const std::vector<std::string>& extra_fields = {},
                      const std::string& catalog_extra = "", const std::string& acroform_extra = "")
{
    // Object numbers are one above the index: o[6] is object 7, the persona field. The references
    // inside the dictionaries are literal, so inserting or removing an entry means renumbering
    // every reference to the ones after it.
    std::vector<std::string> o(30);
    // The fill leaves a one-unit margin inside the 12 by 12 box. Placed at the check box's corner
    // (72, 550), the square covers x 73 to 83 and y 551 to 561, which is the region the pixel
    // checks look at.
    const std::string box_on = stream("/Type /XObject /Subtype /Form /BBox [0 0 12 12]", "0 0 1 rg 1 1 10 10 re f");
    const std::string box_off = stream("/Type /XObject /Subtype /Form /BBox [0 0 12 12]", "");
    // 1 catalog, 2 pages, 3 page, 4 content, 5 font, 6 acroform
    std::string fields = "[7 0 R 10 0 R 11 0 R 16 0 R 17 0 R 18 0 R 19 0 R 20 0 R";
    // Fields and annotations differ on purpose: /Fields lists the top of each field tree (7 for
    // persona, 11 for color), while /Annots lists the widgets that appear on the page (8 and 9, 12
    // and 13). Fields that are their own widget are in both.
    std::string annots = "[8 0 R 9 0 R 10 0 R 12 0 R 13 0 R 16 0 R 17 0 R 18 0 R 19 0 R 20 0 R";
    for (size_t i = 0; i < extra_fields.size(); ++i) {
        // A skipped entry still uses up its number, because the reference is computed from the
        // position in the whole list. The fifth extra is object 35 whether or not it is a field.
        if (extra_fields[i].rfind("!", 0) == 0) continue;
        const std::string ref = std::to_string(31 + i) + " 0 R";
        fields += " " + ref;
        annots += " " + ref;
    }
    fields += "]";
    annots += "]";
    o[0] = "<< /Type /Catalog /Pages 2 0 R /AcroForm 6 0 R " + catalog_extra + " >>";
    o[1] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    o[2] =
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> "
        ">> /Annots " +
        annots + " >>";
    o[3] = stream("", "BT /F1 12 Tf 72 750 Td (Solicitud) Tj ET");
    o[4] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
    // Helv resolves through /DR to the same Helvetica object the page uses. The default /DA has
    // size 0, which means automatic size; the text and choice widgets below carry their own /DA
    // with a fixed one.
    o[5] = "<< /Fields " + fields + " /DR << /Font << /Helv 5 0 R >> >> /DA (/Helv 0 Tf 0 g) " + acroform_extra + " >>";
    // persona with two named kids
    o[6] = "<< /T (persona) /Kids [8 0 R 9 0 R] >>";
    // The widget holds only its partial name; the full name persona.nombre comes from joining it
    // to the parent's /T. The bare name "nombre" must therefore not be found.
    o[7] =
        "<< /Type /Annot /Subtype /Widget /Parent 7 0 R /T (nombre) /FT /Tx /MaxLen 20 /Rect [72 680 372 700] "
        "/P 3 0 R /F 4 /DA (/Helv 12 Tf 0 g) >>";
    // Flag 4096 is the multi-line bit, which is what allows a line break in the value to start a
    // new line when drawn.
    o[8] =
        "<< /Type /Annot /Subtype /Widget /Parent 7 0 R /T (notas) /FT /Tx /Ff 4096 /Rect [72 580 372 670] "
        "/P 3 0 R /F 4 /DA (/Helv 10 Tf 0 g) >>";
    // The "on" state is the key Si under /AP /N, not the customary Yes. That key is what a request
    // has to send and what ends up in /V and /AS.
    o[9] =
        "<< /Type /Annot /Subtype /Widget /T (acepta) /FT /Btn /V /Off /AS /Off /Rect [72 550 84 562] /P 3 0 R "
        "/F 4 /AP << /N << /Si 21 0 R /Off 22 0 R >> >> >>";
    // 49152 is 32768 (radio) plus 16384 (no toggle to off). The value lives here in the parent,
    // while each kid has its own /AS and a differently named "on" state, so choosing one must
    // change both kids.
    o[10] = "<< /T (color) /FT /Btn /Ff 49152 /V /Off /Kids [12 0 R 13 0 R] >>";
    o[11] =
        "<< /Type /Annot /Subtype /Widget /Parent 11 0 R /AS /Off /Rect [72 520 84 532] /P 3 0 R /F 4 "
        "/AP << /N << /rojo 23 0 R /Off 24 0 R >> >> >>";
    o[12] =
        "<< /Type /Annot /Subtype /Widget /Parent 11 0 R /AS /Off /Rect [100 520 112 532] /P 3 0 R /F 4 "
        "/AP << /N << /azul 23 0 R /Off 24 0 R >> >> >>";
    // Objects 14 and 15 are null fillers that keep ciudad at number 16, as the reference lists
    // above expect.
    o[13] = "null";
    o[14] = "null";
    // 131072 marks a combo box. The third option is a pair, export value BIO and shown text
    // Bilbao, so what is stored and what is drawn differ for it alone.
    o[15] =
        "<< /Type /Annot /Subtype /Widget /T (ciudad) /FT /Ch /Ff 131072 /Opt [(Madrid) (Sevilla) [(BIO) "
        "(Bilbao)]] /Rect [72 480 272 500] /P 3 0 R /F 4 /DA (/Helv 12 Tf 0 g) >>";
    // 393216 is 131072 (combo) plus 262144 (editable), so a value outside /Opt is acceptable here
    // but not in ciudad.
    o[16] =
        "<< /Type /Annot /Subtype /Widget /T (destino) /FT /Ch /Ff 393216 /Opt [(Lima) (Quito)] "
        "/Rect [72 450 272 470] /P 3 0 R /F 4 /DA (/Helv 12 Tf 0 g) >>";
    // With no /Ff the combo bit is unset, and a choice field without it is a list box.
    o[17] =
        "<< /Type /Annot /Subtype /Widget /T (idioma) /FT /Ch /Opt [(espanol) (ingles) (frances)] "
        "/Rect [72 380 272 440] /P 3 0 R /F 4 /DA (/Helv 12 Tf 0 g) >>";
    o[18] =
        "<< /Type /Annot /Subtype /Widget /T (fijo) /FT /Tx /Ff 1 /V (no se toca) /Rect [72 350 272 370] "
        "/P 3 0 R /F 4 /DA (/Helv 12 Tf 0 g) >>";
    // 65536 is the push button bit; such a field keeps no value, so filling it has to be refused.
    o[19] = "<< /Type /Annot /Subtype /Widget /T (enviar) /FT /Btn /Ff 65536 /Rect [300 350 400 370] /P 3 0 R /F 4 >>";
    o[20] = box_on;
    o[21] = box_off;
    o[22] = box_on;
    o[23] = box_off;
    // Fills objects 25 to 30 so that the first extra lands on 31, the number used when its
    // reference was written.
    for (int i = 24; i < 30; ++i) o[i] = "null";
    // The "!" is only a marker for this function and is cut off before the object is written.
    for (const std::string& extra : extra_fields) o.push_back(extra.rfind("!", 0) == 0 ? extra.substr(1) : extra);
    return write_pdf_objects(path, o);
}

struct QpdfField {
    std::string value;  // as qpdf writes it: "u:text" for strings, "/Name" for names
    // One appearance state per widget, in the order qpdf lists them; for color, rojo comes first
    // and azul second.
    std::vector<std::string> states;
};

// Field values read by qpdf, by full name (a field with several widgets appears once per widget).
std::map<std::string, QpdfField> qpdf_fields(const std::string& path, const std::string& password = "")
{
    std::string out;
    run_command("qpdf --json --json-key=acroform --password='" + password + "' '" + path + "' 2>/dev/null", &out);
    std::map<std::string, QpdfField> fields;
    // Exceptions are turned off, so output that is not JSON gives a discarded value and the caller
    // gets an empty map instead of a throw.
    const json parsed = json::parse(out, nullptr, false);
    if (parsed.is_discarded()) return fields;
    for (const json& field : parsed["acroform"]["fields"]) {
        // Widgets of one field share a full name and so land in the same entry: the value is
        // overwritten with each one, while the states accumulate.
        QpdfField& entry = fields[field["fullname"].get<std::string>()];
        // A value that is not a string is kept as its JSON text, so a null shows up as "null"
        // rather than throwing.
        entry.value = field["value"].is_string() ? field["value"].get<std::string>() : field["value"].dump();
        entry.states.push_back(field["annotation"]["appearancestate"].get<std::string>());
    }
    return fields;
}

json fill(const std::string& pdf, const std::vector<std::pair<std::string, std::string>>& values,
          const std::string& password = "")
{
    // Starting from an explicit array makes an empty list travel as [] and not null, which the "no
    // field" refusal depends on. The pairs keep their order, so a test can put a valid value ahead
    // of a bad one.
    json fields = json::array();
    for (const auto& [name, value] : values) fields.push_back({{"name", name}, {"value", value}});
    json payload = {{"path", pdf}, {"fields", fields}};
    if (!password.empty()) payload["password"] = password;
    return run_engine("fill_form", payload);
}

}  // namespace

TEST(Forms, FillsEveryKindOfFieldAndAnotherReaderShowsTheValues)
{
    TempDir dir;
    const std::string pdf = make_form(dir.file("form.pdf"));
    json result = fill(pdf, {{"persona.nombre", "Ana Núñez"},
                             {"persona.notas", "Primera línea\nSegunda: ¿sí? ¡ñandú!"},
                             {"acepta", "Si"},
                             {"color", "azul"},
                             {"ciudad", "Bilbao"},  // shown text of an option: its export value is stored
                             {"destino", "Cusco"},  // an editable combo takes any text
                             {"idioma", "frances"}});
    ASSERT_EQ(result["success"], true) << result;
    // The file is read after the call, so the reported size must be that of the saved result, not
    // of the form as it was built.
    EXPECT_EQ(result["size_bytes"], static_cast<long long>(read_file(pdf).size()));

    auto fields = qpdf_fields(pdf);
    EXPECT_EQ(fields["persona.nombre"].value, "u:Ana Núñez");
    EXPECT_EQ(fields["persona.notas"].value, "u:Primera línea\nSegunda: ¿sí? ¡ñandú!");
    EXPECT_EQ(fields["acepta"].value, "/Si");
    EXPECT_EQ(fields["acepta"].states, std::vector<std::string>{"/Si"});
    EXPECT_EQ(fields["color"].value, "/azul");
    // Both widgets are checked: the chosen one takes its own state name and the other has to stay
    // at /Off.
    EXPECT_EQ(fields["color"].states, (std::vector<std::string>{"/Off", "/azul"}));
    EXPECT_EQ(fields["ciudad"].value, "u:BIO");
    EXPECT_EQ(fields["destino"].value, "u:Cusco");
    EXPECT_EQ(fields["idioma"].value, "u:frances");
    // This field was not in the request; its old value shows that the fill leaves other fields
    // alone.
    EXPECT_EQ(fields["fijo"].value, "u:no se toca");

    // The values are drawn, Spanish letters included, where poppler reads them.
    const std::string text = pdftotext_page(pdf, 1);
    // Bilbao is searched for although BIO was stored, which proves the shown text is drawn and not
    // the export value. The notes are looked up in pieces because their two lines come out
    // separately.
    for (const char* shown : {"Ana Núñez", "Primera línea", "¡ñandú!", "Bilbao", "Cusco"}) {
        EXPECT_NE(text.find(shown), std::string::npos) << shown << " not in:\n" << text;
    }
    // The check box shows its own "on" appearance (a filled blue square) where it was blank.
    EXPECT_GT(dark_pixels_in(pdf, 1, 73, 231, 10, 10, 200), 50);
    EXPECT_EQ(run_command("qpdf --check '" + pdf + "' >/dev/null"), 0);

    // Clearing goes back: "Off" unticks, an empty text empties.
    result = fill(pdf, {{"acepta", "Off"}, {"persona.nombre", ""}, {"color", "rojo"}});
    ASSERT_EQ(result["success"], true) << result;
    fields = qpdf_fields(pdf);
    EXPECT_EQ(fields["acepta"].states, std::vector<std::string>{"/Off"});
    // Choosing rojo must also put azul, chosen by the first fill, back to /Off.
    EXPECT_EQ(fields["color"].states, (std::vector<std::string>{"/rojo", "/Off"}));
    EXPECT_EQ(pdftotext_page(pdf, 1).find("Ana Núñez"), std::string::npos);
    EXPECT_LT(dark_pixels_in(pdf, 1, 73, 231, 10, 10, 200), 5);
}

TEST(Forms, RefusedValuesLeaveTheFileByteIdentical)
{
    TempDir dir;
    const std::string pdf = make_form(dir.file("form.pdf"));
    // Read once for the whole test: since no request below may change the file, every case starts
    // from these same bytes.
    const std::string before = read_file(pdf);
    struct Case {
        std::vector<std::pair<std::string, std::string>> values;
        std::string code;
        std::string message_part;
    };
    // Each row breaks one rule: unknown name, read-only, length (33 characters against a limit of
    // 20), a value outside the options or states, a button, an empty list. The messages also have
    // to name the states the file itself defines, such as «Si».
    const std::vector<Case> cases = {
        {{{"apellido", "x"}}, "invalid_argument", "El campo «apellido» no existe."},
        // A valid value first: nothing is written when a later one is refused.
        {{{"persona.nombre", "Ana"}, {"nombre", "Ana"}}, "invalid_argument", "El campo «nombre» no existe."},
        {{{"fijo", "otro"}}, "invalid_argument", "El campo «fijo» es de solo lectura."},
        {{{"persona.nombre", "Un nombre de más de veinte letras"}}, "invalid_argument", "como máximo 20 caracteres"},
        {{{"ciudad", "Valencia"}}, "invalid_argument", "no está entre las opciones del campo «ciudad»"},
        {{{"idioma", "aleman"}}, "invalid_argument", "no está entre las opciones del campo «idioma»"},
        {{{"acepta", "Yes"}}, "invalid_argument", "debe ser «Si» o «Off»"},
        {{{"color", "verde"}}, "invalid_argument", "debe ser «rojo», «azul» o «Off»"},
        {{{"enviar", "x"}}, "invalid_argument", "El campo «enviar» no admite un valor."},
        {{}, "invalid_argument", "ningún campo"},
    };
    for (const Case& c : cases) {
        json result = fill(pdf, c.values);
        EXPECT_EQ(result["success"], false) << result;
        EXPECT_EQ(result["code"], c.code) << result;
        EXPECT_NE(result["message"].get<std::string>().find(c.message_part), std::string::npos) << result;
        EXPECT_EQ(read_file(pdf), before) << result;
    }
    // The entry has a name but no value, so the request itself is ill-formed; that has a different
    // code from a well-formed request whose value is refused.
    json malformed = run_engine("fill_form", {{"path", pdf}, {"fields", json::array({{{"name", "acepta"}}})}});
    EXPECT_EQ(malformed["code"], "invalid_request") << malformed;
    EXPECT_EQ(read_file(pdf), before);
}

TEST(Forms, ProtectedFormStaysProtected)
{
    TempDir dir;
    const std::string pdf = make_form(dir.file("form.pdf"));
    ASSERT_EQ(run_engine("encrypt_pdf", {{"path", pdf}, {"user_password", "clave"}})["success"], true);
    // The password opens the file for the edit. The checks that follow need it again, because the
    // saved result must still be locked with it.
    json result = fill(pdf, {{"persona.nombre", "José"}, {"acepta", "Si"}}, "clave");
    ASSERT_EQ(result["success"], true) << result;
    EXPECT_TRUE(needs_password(pdf));
    std::string report;
    run_command("qpdf --show-encryption --password=clave '" + pdf + "' 2>&1", &report);
    // AESv3 is the name for AES with a 256-bit key; finding it shows that the encryption method
    // was kept as well as the password.
    EXPECT_NE(report.find("AESv3"), std::string::npos) << report;
    auto fields = qpdf_fields(pdf, "clave");
    EXPECT_EQ(fields["persona.nombre"].value, "u:José");
    EXPECT_EQ(fields["acepta"].value, "/Si");
    EXPECT_NE(pdftotext_page(pdf, 1, "clave").find("José"), std::string::npos);
}

TEST(Forms, FlattenTurnsFieldsIntoPageContent)
{
    TempDir dir;
    const std::string pdf = make_form(dir.file("form.pdf"));
    ASSERT_EQ(fill(pdf, {{"persona.nombre", "Ana Núñez"}, {"acepta", "Si"}, {"ciudad", "Sevilla"}})["success"], true);
    // Taken before flattening as the reference count: the tick drawn as page content must darken
    // exactly as many pixels as the widget did.
    const int ticked = dark_pixels_in(pdf, 1, 73, 231, 10, 10, 200);
    json result = run_engine("flatten_form", {{"path", pdf}});
    ASSERT_EQ(result["success"], true) << result;
    // The page holds ten widgets belonging to nine fields; the lower bound avoids fixing how blank
    // ones are counted.
    EXPECT_GE(result["flattened"].get<int>(), 8) << result;
    const std::string text = pdftotext_page(pdf, 1);
    // "no se toca" was never filled in by the engine, so this also covers a value that came with
    // the file and no appearance stream.
    for (const char* shown : {"Solicitud", "Ana Núñez", "Sevilla", "no se toca"}) {
        EXPECT_NE(text.find(shown), std::string::npos) << shown << " not in:\n" << text;
    }
    EXPECT_EQ(dark_pixels_in(pdf, 1, 73, 231, 10, 10, 200), ticked);
    EXPECT_TRUE(qpdf_fields(pdf).empty());
    std::string out;
    // QDF mode without object streams writes the dictionaries as plain text. Otherwise the
    // searches below could miss a /Widget sitting inside a compressed stream.
    run_command("qpdf --qdf --object-streams=disable '" + pdf + "' -", &out);
    EXPECT_EQ(out.find("/Widget"), std::string::npos);
    EXPECT_EQ(out.find("/AcroForm"), std::string::npos);
    EXPECT_EQ(run_command("qpdf --check '" + pdf + "' >/dev/null"), 0);
    // Nothing is left to flatten or fill.
    const std::string before = read_file(pdf);
    // Flattening a document without fields is an error, whereas listing its fields is a success
    // with an empty array. Neither may touch the file.
    EXPECT_EQ(run_engine("flatten_form", {{"path", pdf}})["code"], "invalid_argument");
    EXPECT_EQ(run_engine("form_fields", {{"path", pdf}})["fields"], json::array());
    EXPECT_EQ(read_file(pdf), before);
}

TEST(Forms, ListsFieldsAndTellsXfaOnlyFormsApart)
{
    TempDir dir;
    const std::string pdf = make_form(dir.file("form.pdf"));
    json listed = run_engine("form_fields", {{"path", pdf}});
    ASSERT_EQ(listed["success"], true) << listed;
    EXPECT_EQ(listed["xfa_only"], false);
    std::map<std::string, std::string> kinds;
    for (const json& field : listed["fields"]) kinds[field["name"]] = field["kind"];
    // Comparing whole maps also catches extra or missing names: persona must not appear as a field
    // of its own, and the two color widgets count as one radio field.
    EXPECT_EQ(kinds, (std::map<std::string, std::string>{{"persona.nombre", "text"},
                                                         {"persona.notas", "text"},
                                                         {"acepta", "checkbox"},
                                                         {"color", "radio"},
                                                         {"ciudad", "combobox"},
                                                         {"destino", "combobox"},
                                                         {"idioma", "listbox"},
                                                         {"fijo", "text"},
                                                         {"enviar", "button"}}));
    for (const json& field : listed["fields"]) {
        // An equality rather than a plain true check, so it also fails if any field other than
        // fijo is reported as read-only.
        EXPECT_EQ(field["read_only"], field["name"] == "fijo") << field;
    }

    const std::string plain = make_numbered_pdf(dir.file("plain.pdf"), 1);
    // A document with no AcroForm at all must look different from an XFA one: both list no fields,
    // and only xfa_only tells them apart.
    EXPECT_EQ(run_engine("form_fields", {{"path", plain}})["fields"], json::array());
    EXPECT_EQ(run_engine("form_fields", {{"path", plain}})["xfa_only"], false);

    // An XFA form whose AcroForm holds no field.
    const std::string xfa = write_pdf_objects(
        dir.file("xfa.pdf"),
        {"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [] /XFA 4 0 R >> /NeedsRendering true >>",
         "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
         stream("", "<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\"></xdp:xdp>")});
    json answer = run_engine("form_fields", {{"path", xfa}});
    EXPECT_EQ(answer["xfa_only"], true) << answer;
    const std::string before = read_file(xfa);
    json refused = fill(xfa, {{"a", "b"}});
    // The field "a" does not exist either, but the answer has to be about XFA and not about an
    // unknown name.
    EXPECT_EQ(refused["code"], "unsupported") << refused;
    EXPECT_EQ(refused["message"], "Este formulario usa XFA y no se puede rellenar aquí.");
    EXPECT_EQ(read_file(xfa), before);
}

TEST(Forms, CorpusFormsFillAndFlatten)
{
    REQUIRE_CORPUS();
    TempDir dir;
    const std::string pdf = corpus_copy(dir, "form-field-types.pdf");
    json listed = run_engine("form_fields", {{"path", pdf}});
    ASSERT_EQ(listed["success"], true) << listed;
    std::string text_name;
    // Takes the first text field that can be written, so the test does not depend on the names
    // used in the corpus file.
    for (const json& field : listed["fields"]) {
        if (field["kind"] == "text" && !field["read_only"].get<bool>() && text_name.empty()) text_name = field["name"];
    }
    // Stops here if none was found; the fill below would otherwise be sent with an empty name.
    ASSERT_FALSE(text_name.empty()) << listed;
    json result = fill(pdf, {{text_name, "Zaragoza ñ"}});
    ASSERT_EQ(result["success"], true) << result;
    EXPECT_EQ(qpdf_fields(pdf)[text_name].value, "u:Zaragoza ñ");
    EXPECT_NE(pdftotext_page(pdf, 1).find("Zaragoza ñ"), std::string::npos);
    ASSERT_EQ(run_engine("flatten_form", {{"path", pdf}})["success"], true);
    EXPECT_NE(pdftotext_page(pdf, 1).find("Zaragoza ñ"), std::string::npos);
    EXPECT_TRUE(qpdf_fields(pdf).empty());

    json xfa = run_engine("form_fields", {{"path", corpus_path("form-xfa.pdf")}});
    ASSERT_EQ(xfa["success"], true) << xfa;
    EXPECT_EQ(xfa["xfa_only"], true) << xfa;
}

TEST(Forms, HostileFormsNeitherHangNorCrash)
{
    TempDir dir;
    // Thousands of fields, one of them filled.
    std::vector<std::string> many;
    for (int i = 0; i < 3000; ++i) {
        // Fields sit in 50 columns, 11 units apart, and repeat on the same row, so 60 overlap in
        // each place. For i = 2999 the column is 49 and the box runs from x = 549 to 559, still
        // inside the 612-unit page.
        many.push_back("<< /Type /Annot /Subtype /Widget /T (f" + std::to_string(i) + ") /FT /Tx /Rect [" +
                       std::to_string(10 + (i % 50) * 11) + " 10 " + std::to_string(20 + (i % 50) * 11) +
                       " 20] /F 4 /DA (/Helv 6 Tf 0 g) >>");
    }
    const std::string big = make_form(dir.file("big.pdf"), many);
    const auto start = std::chrono::steady_clock::now();
    // The last field is the one filled, so a lookup that walks the list has to pass the other 2999
    // first. The time limit is wide enough for slow machines but not for work that grows with the
    // square of the count.
    json result = fill(big, {{"f2999", "último"}});
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(result["success"], true) << result;
    EXPECT_LT(seconds, 20.0);
    EXPECT_EQ(qpdf_fields(big)["f2999"].value, "u:último");

    // Fields without names are left alone; fields sharing a name get the value together; a
    // keystroke or calculation script that would never end is not run.
    const std::string hostile = make_form(
        dir.file("hostile.pdf"),
        {"<< /Type /Annot /Subtype /Widget /FT /Tx /Rect [400 700 500 720] /F 4 /DA (/Helv 10 Tf 0 g) >>",
         "<< /Type /Annot /Subtype /Widget /T (doble) /FT /Tx /Rect [400 660 500 680] /F 4 /DA (/Helv 10 Tf 0 g) "
         "/AA << /K << /S /JavaScript /JS (while (true) {}) >> /V << /S /JavaScript /JS (while (true) {}) >> "
         "/C << /S /JavaScript /JS (while (true) {}) >> >> >>",
         "<< /Type /Annot /Subtype /Widget /T (doble) /FT /Tx /Rect [400 620 500 640] /F 4 /DA (/Helv 10 Tf 0 g) >>",
         // An appearance stream that is not one: its length runs past the file's end.
         "<< /Type /Annot /Subtype /Widget /T (roto) /FT /Tx /Rect [400 580 500 600] /F 4 /DA (/Helv 10 Tf 0 g) "
         "/AP << /N 35 0 R >> >>",
         "!<< /Length 99999 >>\nstream\nq BT garbage"},
        "/Names << /JavaScript << /Names [(a) << /S /JavaScript /JS (while (true) {}) >>] >> >>",
        "/CO [32 0 R] /NeedAppearances true");
    result = fill(hostile, {{"doble", "dos veces"}, {"roto", "arreglado"}});
    ASSERT_EQ(result["success"], true) << result;
    const auto fields = qpdf_fields(hostile);
    // The map is const, so at() is used; a missing field throws and fails the test instead of
    // passing as an empty entry.
    EXPECT_EQ(fields.at("doble").value, "u:dos veces");
    // Two states under one name show that both fields called "doble" are still there, each with
    // its widget.
    EXPECT_EQ(fields.at("doble").states.size(), 2u);
    EXPECT_EQ(fields.at("roto").value, "u:arreglado");
    const std::string text = pdftotext_page(hostile, 1);
    // The text can only show if a new appearance replaced the broken one.
    EXPECT_NE(text.find("arreglado"), std::string::npos) << text;
    ASSERT_EQ(run_engine("flatten_form", {{"path", hostile}})["success"], true);
    EXPECT_NE(pdftotext_page(hostile, 1).find("dos veces"), std::string::npos);
}

TEST(Forms, EveryCorpusFileAnswersHonestly)
{
    REQUIRE_CORPUS();
    // The same field name and value go to every file, whether or not the document has such a
    // field; the other two actions need no parameters of their own.
    expect_robust_over_corpus({{"form_fields", json::object()},
                               {"fill_form", {{"fields", json::array({{{"name", "campo"}, {"value", "valor"}}})}}},
                               {"flatten_form", json::object()}});
}
