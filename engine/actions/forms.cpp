// Form fields: listing them (form_fields), filling them in (fill_form) and turning them into
// ordinary page content (flatten_form).
//
// The document's scripts never run: MuPDF only runs them once pdf_enable_js is called, which the
// engine never does, and values are set with trigger events ignored, so neither keystroke,
// validation nor calculation scripts can change, refuse or hang a fill.
#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "pdf/document.h"
#include "pdf/mupdf.h"
#include "pdf/page_order.h"
#include "pdf/signature_fields.h"
#include "request/actions.gen.h"

namespace engine {

namespace {

// Deeper field trees are damage (or a loop the marks missed); real forms nest a few levels.
constexpr int kMaxFieldDepth = 32;

enum class Kind { text, checkbox, radio, combobox, listbox, button, signature, unknown };

const char* kind_name(Kind kind)
{
    switch (kind) {
    case Kind::text: return "text";
    case Kind::checkbox: return "checkbox";
    case Kind::radio: return "radio";
    case Kind::combobox: return "combobox";
    case Kind::listbox: return "listbox";
    case Kind::button: return "button";
    case Kind::signature: return "signature";
    default: return "button";
    }
}

Kind kind_of(int widget_type)
{
    switch (widget_type) {
    case PDF_WIDGET_TYPE_TEXT: return Kind::text;
    case PDF_WIDGET_TYPE_CHECKBOX: return Kind::checkbox;
    case PDF_WIDGET_TYPE_RADIOBUTTON: return Kind::radio;
    case PDF_WIDGET_TYPE_COMBOBOX: return Kind::combobox;
    case PDF_WIDGET_TYPE_LISTBOX: return Kind::listbox;
    case PDF_WIDGET_TYPE_BUTTON: return Kind::button;
    case PDF_WIDGET_TYPE_SIGNATURE: return Kind::signature;
    default: return Kind::unknown;
    }
}

// One terminal field: the node that carries the value, and its widgets (the field itself when
// field and widget share one dictionary).
struct Field {
    std::string name;
    pdf_obj* obj = nullptr;
    std::vector<pdf_obj*> widgets;
    Kind kind = Kind::unknown;
    int flags = 0;
};

struct Form {
    pdf_obj* acroform = nullptr;
    std::vector<Field> fields;  // in the order of the field tree
    bool xfa = false;
    bool needs_rendering = false;
};

std::string text_of(fz_context* ctx, pdf_obj* obj)
{
    const char* text = "";
    guarded(ctx, "No se pudo leer el formulario", [&] { text = pdf_to_text_string(ctx, obj); });
    return text ? text : "";
}

// Walks the field tree below `node`, whose full name so far is `prefix`. Every MuPDF call is
// guarded on its own, since a damaged tree may fail anywhere in it.
void collect(fz_context* ctx, pdf_obj* node, const std::string& prefix, int depth, std::set<int>& seen,
             std::vector<Field>& out)
{
    if (depth > kMaxFieldDepth) return;
    int num = 0;
    pdf_obj* title = nullptr;
    pdf_obj* kids = nullptr;
    int kid_count = 0;
    bool is_dict = false;
    guarded(ctx, "No se pudo leer el formulario", [&] {
        is_dict = pdf_is_dict(ctx, node);
        if (!is_dict) return;
        num = pdf_to_num(ctx, node);
        title = pdf_dict_get(ctx, node, PDF_NAME(T));
        kids = pdf_dict_get(ctx, node, PDF_NAME(Kids));
        kid_count = pdf_array_len(ctx, kids);
    });
    if (!is_dict) return;
    if (num > 0 && !seen.insert(num).second) return;  // a loop or a node listed twice

    std::string name = prefix;
    if (title) {
        const std::string part = text_of(ctx, title);
        name = prefix.empty() ? part : prefix + "." + part;
    }
    // Kids with a name of their own are fields; kids without are this field's widgets.
    std::vector<pdf_obj*> widget_kids;
    std::vector<pdf_obj*> field_kids;
    for (int i = 0; i < kid_count; ++i) {
        pdf_obj* kid = nullptr;
        bool named = false;
        guarded(ctx, "No se pudo leer el formulario", [&] {
            kid = pdf_array_get(ctx, kids, i);
            named = pdf_is_dict(ctx, kid) && pdf_dict_get(ctx, kid, PDF_NAME(T)) != nullptr;
        });
        (named ? field_kids : widget_kids).push_back(kid);
    }
    for (pdf_obj* kid : field_kids) collect(ctx, kid, name, depth + 1, seen, out);
    if (!field_kids.empty() && widget_kids.empty()) return;
    if (name.empty()) return;  // a field nobody can name cannot be filled in

    Field field;
    field.name = name;
    field.obj = node;
    if (kid_count == 0) {
        field.widgets.push_back(node);
    } else {
        for (pdf_obj* kid : widget_kids) {
            int kid_num = 0;
            guarded(ctx, "No se pudo leer el formulario", [&] { kid_num = pdf_to_num(ctx, kid); });
            if (kid_num > 0 && !seen.insert(kid_num).second) continue;
            field.widgets.push_back(kid);
        }
    }
    int type = PDF_WIDGET_TYPE_UNKNOWN;
    guarded(ctx, "No se pudo leer el formulario", [&] {
        type = pdf_field_type(ctx, node);
        field.flags = pdf_field_flags(ctx, node);
    });
    field.kind = kind_of(type);
    out.push_back(std::move(field));
}

Form read_form(const Document& doc)
{
    // A document whose pages cannot be read has no form to speak of.
    if (checked_page_count(doc) < 1) {
        throw EngineError(ErrorCode::damaged, "El archivo " + doc.name() + " no es un PDF válido o está dañado.");
    }
    fz_context* ctx = doc.ctx();
    pdf_document* pdf = doc.pdf();
    Form form;
    pdf_obj* fields = nullptr;
    int count = 0;
    guarded(ctx, "No se pudo leer el formulario", [&] {
        pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, pdf), PDF_NAME(Root));
        form.acroform = pdf_dict_get(ctx, root, PDF_NAME(AcroForm));
        if (!pdf_is_dict(ctx, form.acroform)) form.acroform = nullptr;
        form.xfa = form.acroform && pdf_dict_get(ctx, form.acroform, PDF_NAME(XFA)) != nullptr;
        form.needs_rendering = pdf_to_bool(ctx, pdf_dict_gets(ctx, root, "NeedsRendering"));
        fields = pdf_dict_get(ctx, form.acroform, PDF_NAME(Fields));
        count = pdf_array_len(ctx, fields);
    });
    std::set<int> seen;
    for (int i = 0; i < count; ++i) {
        pdf_obj* node = nullptr;
        guarded(ctx, "No se pudo leer el formulario", [&] { node = pdf_array_get(ctx, fields, i); });
        collect(ctx, node, "", 0, seen, form.fields);
    }
    return form;
}

// Whether a form can be filled in here: an XFA form whose fields are only in its XFA packet has
// no AcroForm field with a widget to show the value.
bool xfa_only(const Form& form)
{
    if (!form.xfa) return false;
    if (form.needs_rendering) return true;
    return std::none_of(form.fields.begin(), form.fields.end(), [](const Field& f) { return !f.widgets.empty(); });
}

bool fillable(Kind kind)
{
    return kind == Kind::text || kind == Kind::checkbox || kind == Kind::radio || kind == Kind::combobox ||
           kind == Kind::listbox;
}

// The "on" appearance states of a check box's or radio group's widgets (every state but Off).
std::vector<std::string> on_states(fz_context* ctx, const Field& field)
{
    std::vector<std::string> states;
    for (pdf_obj* widget : field.widgets) {
        pdf_obj* normal = nullptr;
        int n = 0;
        guarded(ctx, "No se pudo leer el formulario", [&] {
            normal = pdf_dict_getl(ctx, widget, PDF_NAME(AP), PDF_NAME(N), nullptr);
            n = pdf_is_dict(ctx, normal) ? pdf_dict_len(ctx, normal) : 0;
        });
        for (int i = 0; i < n; ++i) {
            const char* state = "";
            guarded(ctx, "No se pudo leer el formulario",
                    [&] { state = pdf_to_name(ctx, pdf_dict_get_key(ctx, normal, i)); });
            const std::string name = state;
            if (!name.empty() && name != "Off" && std::find(states.begin(), states.end(), name) == states.end())
                states.push_back(name);
        }
    }
    return states;
}

// A choice's options as (export value, shown text).
std::vector<std::pair<std::string, std::string>> options_of(fz_context* ctx, const Field& field)
{
    std::vector<std::pair<std::string, std::string>> options;
    int n = 0;
    guarded(ctx, "No se pudo leer el formulario", [&] { n = pdf_choice_field_option_count(ctx, field.obj); });
    for (int i = 0; i < n; ++i) {
        const char* exported = "";
        const char* shown = "";
        guarded(ctx, "No se pudo leer el formulario", [&] {
            exported = pdf_choice_field_option(ctx, field.obj, 1, i);
            shown = pdf_choice_field_option(ctx, field.obj, 0, i);
        });
        options.emplace_back(exported ? exported : "", shown ? shown : "");
    }
    return options;
}

std::size_t utf8_length(const std::string& text)
{
    std::size_t count = 0;
    for (unsigned char c : text) {
        if ((c & 0xC0) != 0x80) ++count;
    }
    return count;
}

std::string current_value(fz_context* ctx, const Field& field)
{
    const char* value = "";
    guarded(ctx, "No se pudo leer el formulario", [&] { value = pdf_field_value(ctx, field.obj); });
    return value ? value : "";
}

std::string quoted_list(const std::vector<std::string>& values)
{
    std::string out;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) out += i + 1 == values.size() ? " o " : ", ";
        out += "«" + values[i] + "»";
    }
    return out;
}

// What to store for one requested value, once checked: the value, and for a choice whose
// option shows another text than it stores, the text to draw.
struct Change {
    const Field* field;
    std::string value;
    std::string shown;
};

Change checked_change(fz_context* ctx, const std::vector<const Field*>& matches, const std::string& name,
                      const std::string& value)
{
    const Field& field = *matches.front();
    if (field.flags & PDF_FIELD_IS_READ_ONLY) {
        throw EngineError(ErrorCode::invalid_argument, "El campo «" + name + "» es de solo lectura.");
    }
    if (!fillable(field.kind)) {
        throw EngineError(ErrorCode::invalid_argument, "El campo «" + name + "» no admite un valor.");
    }
    switch (field.kind) {
    case Kind::text: {
        int max_len = 0;
        guarded(ctx, "No se pudo leer el formulario",
                [&] { max_len = pdf_to_int(ctx, pdf_dict_get_inheritable(ctx, field.obj, PDF_NAME(MaxLen))); });
        if (max_len > 0 && utf8_length(value) > static_cast<std::size_t>(max_len)) {
            throw EngineError(ErrorCode::invalid_argument,
                              "El campo «" + name + "» admite como máximo " + std::to_string(max_len) + " caracteres.");
        }
        return {&field, value, value};
    }
    case Kind::checkbox:
    case Kind::radio: {
        std::vector<std::string> states;
        for (const Field* match : matches) {
            for (const std::string& state : on_states(ctx, *match)) {
                if (std::find(states.begin(), states.end(), state) == states.end()) states.push_back(state);
            }
        }
        if (value == "Off" || std::find(states.begin(), states.end(), value) != states.end())
            return {&field, value, value};
        states.push_back("Off");
        throw EngineError(ErrorCode::invalid_argument, "El valor «" + value + "» no es válido para el campo «" + name +
                                                           "»: debe ser " + quoted_list(states) + ".");
    }
    default: {
        if (value.empty()) return {&field, value, value};
        const auto options = options_of(ctx, field);
        for (const auto& [exported, shown] : options) {
            if (value == exported) return {&field, exported, shown};
        }
        for (const auto& [exported, shown] : options) {
            if (value == shown) return {&field, exported, shown};
        }
        if (field.kind == Kind::combobox && (field.flags & PDF_CH_FIELD_IS_EDIT)) return {&field, value, value};
        throw EngineError(ErrorCode::invalid_argument,
                          "El valor «" + value + "» no está entre las opciones del campo «" + name + "».");
    }
    }
}

// Object numbers of the widgets of `changes`, to find the pages that show them.
std::set<int> widget_numbers(fz_context* ctx, const std::vector<Field*>& fields)
{
    std::set<int> numbers;
    for (const Field* field : fields) {
        for (pdf_obj* widget : field->widgets) {
            int num = 0;
            guarded(ctx, "No se pudo leer el formulario", [&] { num = pdf_to_num(ctx, widget); });
            if (num > 0) numbers.insert(num);
        }
    }
    return numbers;
}

// 1-based pages whose /Annots hold one of `numbers` (any widget when `numbers` is empty), each once.
std::vector<int> pages_showing(const Document& doc, const std::set<int>& numbers, bool any_widget = false)
{
    fz_context* ctx = doc.ctx();
    std::vector<int> pages;
    if (numbers.empty() && !any_widget) return pages;
    const int count = doc.page_count();
    for (int i = 0; i < count; ++i) {
        bool shows = false;
        pdf_obj* annots = nullptr;
        int n = 0;
        guarded(ctx, "No se pudo leer el formulario", [&] {
            annots = pdf_dict_get(ctx, pdf_lookup_page_obj(ctx, doc.pdf(), i), PDF_NAME(Annots));
            n = pdf_array_len(ctx, annots);
        });
        for (int k = 0; k < n && !shows; ++k) {
            guarded(ctx, "No se pudo leer el formulario", [&] {
                pdf_obj* annot = pdf_array_get(ctx, annots, k);
                shows = any_widget ? pdf_name_eq(ctx, pdf_dict_get(ctx, annot, PDF_NAME(Subtype)), PDF_NAME(Widget))
                                   : numbers.count(pdf_to_num(ctx, annot)) > 0;
            });
        }
        if (shows) pages.push_back(i + 1);
    }
    return pages;
}

// Draws the new values of the page's text and choice widgets in `numbers` again.
void redraw_widgets(const Document& doc, int page_number, const std::set<int>& numbers)
{
    fz_context* ctx = doc.ctx();
    OwnedPage page = doc.load_page(page_number);
    pdf_page* loaded = page.get();
    guarded(ctx, "No se pudo dibujar el valor del campo", [&] {
        for (pdf_annot* widget = pdf_first_widget(ctx, loaded); widget; widget = pdf_next_widget(ctx, widget)) {
            if (numbers.count(pdf_to_num(ctx, pdf_annot_obj(ctx, widget)))) pdf_dirty_annot(ctx, widget);
        }
        pdf_update_page(ctx, loaded);
    });
}

void set_button_state(fz_context* ctx, const Field& field, const std::string& value)
{
    guarded(ctx, "No se pudo cambiar el valor del campo", [&] {
        pdf_dict_put_name(ctx, field.obj, PDF_NAME(V), value.c_str());
        for (pdf_obj* widget : field.widgets) {
            pdf_obj* normal = pdf_dict_getl(ctx, widget, PDF_NAME(AP), PDF_NAME(N), nullptr);
            const bool has = value != "Off" && pdf_is_dict(ctx, normal) && pdf_dict_gets(ctx, normal, value.c_str());
            pdf_dict_put_name(ctx, widget, PDF_NAME(AS), has ? value.c_str() : "Off");
        }
    });
}

}  // namespace

FormFieldsResult form_fields(Context& ctx, const FormFieldsRequest& request)
{
    Document doc = open_document(ctx, request);
    const Form form = read_form(doc);
    FormFieldsResult result;
    result.fields = json::array();
    result.xfa_only = xfa_only(form);
    for (const Field& field : form.fields) {
        if (field.widgets.empty()) continue;
        result.fields.push_back({{"name", field.name},
                                 {"kind", kind_name(field.kind)},
                                 {"value", current_value(ctx, field)},
                                 {"read_only", (field.flags & PDF_FIELD_IS_READ_ONLY) != 0}});
    }
    return result;
}

FillFormResult fill_form(Context& ctx, const FillFormRequest& request)
{
    std::vector<std::pair<std::string, std::string>> wanted;
    for (const json& entry : request.fields) {
        if (!entry.is_object() || !entry.contains("name") || !entry["name"].is_string() || !entry.contains("value") ||
            !entry["value"].is_string() || entry.size() != 2) {
            throw EngineError(ErrorCode::invalid_request,
                              "El dato «fields» de la solicitud al motor PDF no es válido.");
        }
        wanted.emplace_back(entry["name"].get<std::string>(), entry["value"].get<std::string>());
    }
    if (wanted.empty()) {
        throw EngineError(ErrorCode::invalid_argument, "No se indicó ningún campo que rellenar.");
    }
    Document doc = open_document(ctx, request);
    Form form = read_form(doc);
    if (xfa_only(form)) {
        throw EngineError(ErrorCode::unsupported, "Este formulario usa XFA y no se puede rellenar aquí.");
    }
    // Signatures are kept as they are: a form of signatures alone has nothing to flatten.
    if (std::none_of(form.fields.begin(), form.fields.end(),
                     [](const Field& field) { return field.kind != Kind::signature; })) {
        throw EngineError(ErrorCode::invalid_argument,
                          "El documento " + doc.name() + " no tiene campos de formulario.");
    }
    std::multimap<std::string, Field*> by_name;
    for (Field& field : form.fields) by_name.emplace(field.name, &field);

    // Every value is checked before anything changes, so a refused one leaves the file as it was.
    std::vector<std::pair<std::vector<Field*>, Change>> changes;
    for (const auto& [name, value] : wanted) {
        auto [first, last] = by_name.equal_range(name);
        std::vector<const Field*> matches;
        std::vector<Field*> targets;
        for (auto it = first; it != last; ++it) {
            matches.push_back(it->second);
            targets.push_back(it->second);
        }
        if (matches.empty()) throw EngineError(ErrorCode::invalid_argument, "El campo «" + name + "» no existe.");
        // Fields that share a name are one field to the user: the same value goes to each.
        for (const Field* match : matches) {
            if (match->kind != matches.front()->kind) {
                throw EngineError(ErrorCode::invalid_argument,
                                  "El documento tiene varios campos «" + name + "» de tipos distintos.");
            }
        }
        Change change = checked_change(ctx, matches, name, value);
        changes.emplace_back(targets, change);
    }

    pdf_document* pdf = doc.pdf();
    std::vector<Field*> drawn;
    for (const auto& [targets, change] : changes) {
        for (Field* field : targets) {
            if (field->kind == Kind::checkbox || field->kind == Kind::radio) continue;
            // MuPDF draws a field's stored value; a choice shows its option's text instead.
            const char* drawn_text = change.shown.c_str();
            guarded(ctx, "No se pudo cambiar el valor del campo", [&] {
                pdf_set_field_value(ctx, pdf, field->obj, drawn_text, 1);
                // A list box's selected indices would outvote the new value in some readers.
                if (field->kind == Kind::listbox) pdf_dict_del(ctx, field->obj, PDF_NAME(I));
            });
            drawn.push_back(field);
        }
    }
    const std::set<int> numbers = widget_numbers(ctx, drawn);
    for (int page : pages_showing(doc, numbers)) redraw_widgets(doc, page, numbers);
    for (const auto& [targets, change] : changes) {
        if (change.shown == change.value) continue;
        for (Field* field : targets) {
            const char* stored = change.value.c_str();
            guarded(ctx, "No se pudo cambiar el valor del campo",
                    [&] { pdf_dict_put_text_string(ctx, field->obj, PDF_NAME(V), stored); });
        }
    }

    // Check boxes and radio buttons show their value through the appearance state they already
    // have; redrawing them would replace the document's own look with a generic one.
    std::vector<Field*> buttons;
    for (const auto& [targets, change] : changes) {
        for (Field* field : targets) {
            if (field->kind != Kind::checkbox && field->kind != Kind::radio) continue;
            set_button_state(ctx, *field, change.value);
            buttons.push_back(field);
        }
    }
    for (int page : pages_showing(doc, widget_numbers(ctx, buttons))) doc.load_page(page);
    return {doc.save_in_place()};
}

namespace {

// The normal appearance a widget shows now: /AP /N, or its entry for /AS when it has states.
pdf_obj* shown_appearance(fz_context* ctx, pdf_obj* widget)
{
    pdf_obj* normal = pdf_dict_getl(ctx, widget, PDF_NAME(AP), PDF_NAME(N), nullptr);
    if (pdf_is_dict(ctx, normal) && !pdf_is_stream(ctx, normal)) {
        normal = pdf_dict_get(ctx, normal, pdf_dict_get(ctx, widget, PDF_NAME(AS)));
    }
    return pdf_is_stream(ctx, normal) ? normal : nullptr;
}

bool is_signed_signature(fz_context* ctx, pdf_obj* widget)
{
    return pdf_name_eq(ctx, pdf_dict_get_inheritable(ctx, widget, PDF_NAME(FT)), PDF_NAME(Sig)) &&
           pdf_is_dict(ctx, pdf_dict_get_inheritable(ctx, widget, PDF_NAME(V)));
}

// The field a widget belongs to at the top of the form's tree.
pdf_obj* top_field(fz_context* ctx, pdf_obj* widget)
{
    pdf_obj* field = widget;
    for (int depth = 0; depth < 32 && pdf_dict_get(ctx, field, PDF_NAME(Parent)); ++depth)
        field = pdf_dict_get(ctx, field, PDF_NAME(Parent));
    return field;
}

// Turns the widgets of one page into page content; returns how many were drawn. Runs inside a
// guarded block: MuPDF calls and plain values only.
int flatten_page(fz_context* ctx, pdf_document* pdf, pdf_page* page, pdf_obj* default_resources, int* serial)
{
    pdf_obj* page_obj = page->obj;
    pdf_obj* annots = pdf_dict_get(ctx, page_obj, PDF_NAME(Annots));
    int drawn = 0;
    fz_buffer* content = nullptr;
    pdf_obj* kept = nullptr;
    fz_var(content);
    fz_var(kept);
    fz_try(ctx)
    {
        content = fz_new_buffer(ctx, 256);
        kept = pdf_new_array(ctx, pdf, 8);
        pdf_obj* resources = pdf_dict_get(ctx, page_obj, PDF_NAME(Resources));
        if (!pdf_is_dict(ctx, resources)) {
            resources = pdf_dict_put_dict(ctx, page_obj, PDF_NAME(Resources), 2);
        }
        pdf_obj* xobjects = pdf_dict_get(ctx, resources, PDF_NAME(XObject));
        if (!pdf_is_dict(ctx, xobjects)) xobjects = pdf_dict_put_dict(ctx, resources, PDF_NAME(XObject), 4);
        const int n = pdf_array_len(ctx, annots);
        for (int i = 0; i < n; ++i) {
            pdf_obj* annot = pdf_array_get(ctx, annots, i);
            if (!pdf_name_eq(ctx, pdf_dict_get(ctx, annot, PDF_NAME(Subtype)), PDF_NAME(Widget))) {
                pdf_array_push(ctx, kept, annot);
                continue;
            }
            // A signature stays a signature: drawn into the page it would verify no more.
            if (is_signed_signature(ctx, annot)) {
                pdf_array_push(ctx, kept, annot);
                continue;
            }
            const int flags = pdf_dict_get_int(ctx, annot, PDF_NAME(F));
            // Hidden (2) and not-to-be-viewed (32) widgets vanish with the form.
            if (flags & (2 | 32)) continue;
            pdf_obj* appearance = shown_appearance(ctx, annot);
            if (!appearance) continue;
            const fz_rect rect = pdf_dict_get_rect(ctx, annot, PDF_NAME(Rect));
            const fz_rect box =
                fz_transform_rect(pdf_xobject_bbox(ctx, appearance), pdf_xobject_matrix(ctx, appearance));
            const float box_w = box.x1 - box.x0;
            const float box_h = box.y1 - box.y0;
            if (fz_is_empty_rect(rect) || !(box_w > 0) || !(box_h > 0)) continue;
            // The appearance's transformed box is mapped onto the widget's rectangle, as a
            // viewer does when it draws the annotation.
            const float a = (rect.x1 - rect.x0) / box_w;
            const float d = (rect.y1 - rect.y0) / box_h;
            const float e = rect.x0 - box.x0 * a;
            const float f = rect.y0 - box.y0 * d;
            pdf_dict_put(ctx, appearance, PDF_NAME(Type), PDF_NAME(XObject));
            pdf_dict_put(ctx, appearance, PDF_NAME(Subtype), PDF_NAME(Form));
            if (!pdf_dict_get(ctx, appearance, PDF_NAME(Resources)) && default_resources) {
                // The form's default resources stop being the form's once it is gone.
                pdf_dict_put(ctx, appearance, PDF_NAME(Resources), default_resources);
            }
            char key[32];
            do {
                fz_snprintf(key, sizeof key, "ZvFld%d", ++*serial);
            } while (pdf_dict_gets(ctx, xobjects, key));
            pdf_dict_puts(ctx, xobjects, key, appearance);
            fz_append_printf(ctx, content, "q %g 0 0 %g %g %g cm /%s Do Q\n", a, d, e, f, key);
            ++drawn;
        }
        if (fz_buffer_storage(ctx, content, nullptr) > 0) {
            // The page's own content may leave its graphics state changed; it is wrapped so the
            // fields are drawn where they were.
            fz_buffer* open = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>("q\n"), 2);
            pdf_obj* before = nullptr;
            fz_try(ctx) { before = pdf_add_stream(ctx, pdf, open, nullptr, 0); }
            fz_always(ctx) { fz_drop_buffer(ctx, open); }
            fz_catch(ctx) { fz_rethrow(ctx); }
            fz_buffer* close = fz_new_buffer(ctx, 64);
            pdf_obj* after = nullptr;
            fz_try(ctx)
            {
                fz_append_string(ctx, close, "Q\n");
                fz_append_buffer(ctx, close, content);
                after = pdf_add_stream(ctx, pdf, close, nullptr, 0);
            }
            fz_always(ctx) { fz_drop_buffer(ctx, close); }
            fz_catch(ctx)
            {
                pdf_drop_obj(ctx, before);
                fz_rethrow(ctx);
            }
            pdf_obj* contents = pdf_dict_get(ctx, page_obj, PDF_NAME(Contents));
            pdf_obj* joined = pdf_new_array(ctx, pdf, 4);
            pdf_array_push_drop(ctx, joined, before);
            if (pdf_is_array(ctx, contents)) {
                for (int k = 0; k < pdf_array_len(ctx, contents); ++k)
                    pdf_array_push(ctx, joined, pdf_array_get(ctx, contents, k));
            } else if (contents) {
                pdf_array_push(ctx, joined, contents);
            }
            pdf_array_push_drop(ctx, joined, after);
            pdf_dict_put_drop(ctx, page_obj, PDF_NAME(Contents), joined);
        }
        if (n > 0) {
            if (pdf_array_len(ctx, kept) > 0)
                pdf_dict_put(ctx, page_obj, PDF_NAME(Annots), kept);
            else
                pdf_dict_del(ctx, page_obj, PDF_NAME(Annots));
        }
    }
    fz_always(ctx)
    {
        fz_drop_buffer(ctx, content);
        pdf_drop_obj(ctx, kept);
    }
    fz_catch(ctx) { fz_rethrow(ctx); }
    return drawn;
}

}  // namespace

FlattenFormResult flatten_form(Context& ctx, const FlattenFormRequest& request)
{
    Document doc = open_document(ctx, request);
    Form form = read_form(doc);
    if (xfa_only(form)) {
        throw EngineError(ErrorCode::unsupported, "Este formulario usa XFA y no se puede aplanar aquí.");
    }
    // Signatures are kept as they are: a form of signatures alone has nothing to flatten.
    if (std::none_of(form.fields.begin(), form.fields.end(),
                     [](const Field& field) { return field.kind != Kind::signature; })) {
        throw EngineError(ErrorCode::invalid_argument,
                          "El documento " + doc.name() + " no tiene campos de formulario.");
    }
    pdf_document* pdf = doc.pdf();
    pdf_obj* default_resources = nullptr;
    guarded(ctx, "No se pudo leer el formulario",
            [&] { default_resources = pdf_dict_get(ctx, form.acroform, PDF_NAME(DR)); });
    // Widgets without an appearance (a form that asks the reader to draw its fields) get one
    // first, so their values become content too. MuPDF writes an appearance into the document
    // only for a widget whose value changed before its page was loaded (for any other it makes
    // one for display alone), so the value is changed and set back.
    for (const Field& field : form.fields) {
        if (field.kind != Kind::text && field.kind != Kind::combobox && field.kind != Kind::listbox) continue;
        for (pdf_obj* widget : field.widgets) {
            guarded(ctx, "No se pudo aplanar el formulario", [&] {
                if (shown_appearance(ctx, widget)) return;
                char* value = fz_strdup(ctx, pdf_field_value(ctx, field.obj));
                fz_try(ctx)
                {
                    pdf_set_field_value(ctx, pdf, field.obj, *value ? "" : " ", 1);
                    pdf_set_field_value(ctx, pdf, field.obj, value, 1);
                }
                fz_always(ctx) { fz_free(ctx, value); }
                fz_catch(ctx) { fz_rethrow(ctx); }
            });
        }
    }
    int flattened = 0;
    int serial = 0;
    for (int number : pages_showing(doc, {}, true)) {
        OwnedPage page = doc.load_page(number);
        pdf_page* loaded = page.get();
        guarded(ctx, "No se pudo aplanar el formulario", [&] {
            pdf_update_page(ctx, loaded);
            flattened += flatten_page(ctx, pdf, loaded, default_resources, &serial);
        });
    }
    // The form goes, but for the signatures it holds, which stay its only fields.
    const std::vector<SignatureField> signatures = signed_fields(ctx, pdf);
    guarded(ctx, "No se pudo aplanar el formulario", [&] {
        pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, pdf), PDF_NAME(Root));
        if (signatures.empty()) {
            pdf_dict_del(ctx, root, PDF_NAME(AcroForm));
            return;
        }
        pdf_obj* fields = pdf_new_array(ctx, pdf, static_cast<int>(signatures.size()));
        pdf_obj* kept_form = nullptr;
        fz_try(ctx)
        {
            for (const SignatureField& signature : signatures) {
                pdf_obj* field = top_field(ctx, signature.widget);
                bool listed = false;
                for (int i = 0; i < pdf_array_len(ctx, fields); ++i)
                    listed = listed || !pdf_objcmp(ctx, pdf_array_get(ctx, fields, i), field);
                if (!listed) pdf_array_push(ctx, fields, field);
            }
            kept_form = pdf_new_dict(ctx, pdf, 2);
            pdf_dict_put(ctx, kept_form, PDF_NAME(Fields), fields);
            pdf_dict_put(ctx, kept_form, PDF_NAME(SigFlags), pdf_dict_get(ctx, form.acroform, PDF_NAME(SigFlags)));
            pdf_dict_put(ctx, root, PDF_NAME(AcroForm), kept_form);
        }
        fz_always(ctx)
        {
            pdf_drop_obj(ctx, fields);
            pdf_drop_obj(ctx, kept_form);
        }
        fz_catch(ctx) { fz_rethrow(ctx); }
    });
    return {doc.save_in_place(), flattened};
}

}  // namespace engine
