// The help texts, one table per slot.  Key lines name actions, not keys:
// show_help writes whatever keys the KeyMap binds to them, a second key with
// the ditto mark, and leaves out a command that has no key.  The viewer and
// the bookmark list read their keys directly, so theirs are written out.
#include "client/screens/help.h"

#include "platform/cp850.h"
#include "settings/keys.h"

namespace {

// Makes a line that help_build copies whole, with no key name and no hyphen column. A '\n' in it
// would not be split as in the key lines, so each row of running text needs its own T, and a blank
// row is a single space.
constexpr HelpItem T(const char* text)
{
    // The values follow the field order of HelpItem: kind, actions, key, text. The last two have
    // the same type, so exchanging them in the struct or here would still compile. help_build
    // reads key only for FIXED items, which is why it may be null here.
    return {HelpItem::TEXT, {ACT_NOTHING, ACT_NOTHING}, nullptr, text};
}
// Makes one line per key bound to action at the time of showing: the first carries text, the later
// ones help_ditto. A '\n' in text continues on a new line under the description.
constexpr HelpItem K(int32_t action, const char* text)
{
    // help_build walks both action slots. help_keys_of returns an empty list for ACT_NOTHING, so
    // the spare slot adds no lines instead of listing the codes that are bound to nothing.
    return {HelpItem::KEYS, {action, ACT_NOTHING}, nullptr, text};
}
// Two actions with one meaning: the keys of the second follow as dittos.
constexpr HelpItem K2(int32_t action, int32_t same, const char* text)
{
    // The order matters: the keys of action come before those of same. The description goes to the
    // first key found in either, so when action has no key, the first key of same gets the text
    // and not a ditto.
    return {HelpItem::KEYS, {action, same}, nullptr, text};
}
// The key column is written as given, whatever the KeyMap says. add_key_lines pads by counting
// bytes, so a name with letters such as ä needs _cp to have one byte per character and keep the
// hyphen in its column.
constexpr HelpItem F(const char* key, const char* text)
{
    // key must not be null, since help_build turns it into a std::string. The action slots are not
    // read for this kind.
    return {HelpItem::FIXED, {ACT_NOTHING, ACT_NOTHING}, key, text};
}
// help_build replaces the first "%s" in text with the name of the action's first key, default keys
// being preferred. This is a plain search, not printf, so other percent signs stay as they are. A
// text without "%s" gives no line.
constexpr HelpItem KT(int32_t action, const char* text)
{
    return {HelpItem::KEYED_TEXT, {action, ACT_NOTHING}, nullptr, text};
}

// Shown by show_help(0), in table order. The version line is plain text, not taken from the
// QARV_VERSION that the version box prints, so it is changed by hand. In the ACT_AUTOCONTROL item
// the part after '\n' starts at column 12, which is the hyphen column 10 plus the two characters
// of "- ".
const HelpItem general_items[] = {
    T(" "),
    T(" QARV Version 0.70"),
    KT(ACT_VERSION, " [tryck %s för att se kompileringsdag/tid]"_cp),
    T(" "),
    T(" ALLMÄNNA TANGENTKOMMANDON"_cp),
    T(" "),
    K(ACT_GENERAL_HELP, "visar denna allmänna hjälp"_cp),
    K(ACT_HELP, "tar fram hjälp för aktivt fönster"_cp),
    K(ACT_EXIT, "avslutar QARV (loggar först av från värddatorn)"_cp),
    K(ACT_LOGOFF, "loggar av från värddatorn"_cp),
    K(ACT_BOOKMARKS, "bokmärkeslistan: välj en plats att logga in på"_cp),
    K(ACT_LOGIN_ANONYMOUS, "anonym inloggning hos en värddator som du anger"_cp),
    K(ACT_LOGIN_NAMED, "inloggning med användarid och lösenord"_cp),
    K(ACT_VERSION, "visar version och kompileringsdag/tid"_cp),
    K(ACT_AUTOCONTROL, "slå på/av: visa förbindelsekontrollens fönster\nmedan kommandon körs"_cp),
    K(ACT_CHANGE_TRANSFER_MODE, "byt mellan ASCII/BINÄR överföring"_cp),
    K(ACT_SCREEN_REDRAW, "ritar om hela skärmen"_cp),
    K(ACT_NOOP, "skickar NOOP: kontrollerar att förbindelsen lever"_cp),
    K(ACT_USEFLAGS, "slå på/av flaggorna (-lLa) vid kataloglistning"_cp),
    K(ACT_DIRECTORY_MODE_RAW, "visar värdens katalog som rå listning"_cp),
    K(ACT_DIRECTORY_MODE_PARSED, "visar värdens katalog tolkad (normalt)"_cp),
    K(ACT_DIRECTORY_MODE_BLANK, "visar värdens katalog utan text"_cp),
    K(ACT_SAVE_BOOKMARK, "sparar katalogen på värddatorn som bokmärke"_cp),
    K(ACT_CHANGE_DIRECTORY, "byter katalog på värddatorn till en sökväg"_cp),
    T(" "),
    T(" Kommandon som behöver förbindelse gör ingenting så länge du inte är"_cp),
    T(" inloggad. Alla tangenter kan ändras i avsnittet [keys] i qarv.ini;"_cp),
    T(" hjälptexterna visar alltid de tangenter som gäller. Kör tastor för att"_cp),
    T(" se vad en tangent heter."_cp),
};

// ACT_END and ACT_ESC have items of their own rather than one K2, so each keeps its full
// description instead of a ditto mark.
const HelpItem control_items[] = {
    T(" "),
    T(" Tangenter tillgängliga i förbindelsekontrollens fönster :"_cp),
    T(" "),
    K(ACT_UP, "rulla en rad uppåt"_cp),
    K(ACT_DOWN, "rulla en rad nedåt"_cp),
    K(ACT_PGUP, "rulla en sida uppåt"_cp),
    K(ACT_PGDN, "rulla en sida nedåt"_cp),
    K(ACT_HOME, "till början av fönstret (första raden)"_cp),
    K(ACT_END, "till slutet av fönstret; följer sedan nya rader"_cp),
    K(ACT_ESC, "till slutet av fönstret (samma som End)"_cp),
    K(ACT_SWITCH_TO_CC, "tillbaka till värdens katalog"_cp),
    K(ACT_SWITCH_LOCAL_REMOTE, "till den lokala katalogen"_cp),
    K(ACT_QUOTE, "skicka ett kommando ordagrant till värddatorn"_cp),
    K(ACT_CHANGE_DIRECTORY, "byt katalog på värddatorn"_cp),
    K(ACT_HELP, "tar fram hjälp för aktivt fönster"_cp),
    T(" "),
    T(" Meddelanden från värddatorn är grå; givna kommandon är ljusgröna och"_cp),
    T(" information från qarv är ljusröda. Dessa färger gäller förutsatt att"_cp),
    T(" du inte har ändrat dem i qarv.ini."_cp),
};

// One item may name a pair of keys: "PgUp/PgDn" with its leading space takes 10 columns and is
// padded to 14. These lines remain whatever is rebound, so they have to be kept in step with the
// keys by hand.
const HelpItem bookmark_items[] = {
    T(" "),
    T(" Tangentkommandon i Bokmärkesfönstret :"_cp),
    T(" "),
    F("Enter", "logga in på det markerade bokmärket"_cp),
    F("Esc", "stäng fönstret utan att logga in"_cp),
    F("Upp/Ned", "flytta markören en rad"_cp),
    F("PgUp/PgDn", "flytta markören en sida"_cp),
    F("Home/End", "till första/sista bokmärket"_cp),
    F("Insert", "lägg till ett bokmärke"_cp),
    F("Delete", "radera det markerade bokmärket"_cp),
    F("F1", "tar fram hjälp för aktivt fönster"_cp),
    T(" "),
    T(" Ändringarna sparas först när du svarar ja när fönstret stängs."_cp),
    T(" Lösenord sparas aldrig; de frågas efter när du väljer bokmärket."_cp),
};

// help_build looks only at the KeyMap, so a command such as ACT_CHMOD is listed even when the
// connected back end lacks it; mode_command reports that when the key is pressed. On an 80-column
// screen help_view_draw shows 73 characters of a line. With the description starting at column 16,
// that leaves 57 for its text, and the rest is cut.
const HelpItem remote_items[] = {
    T(" "),
    T(" Detta är värdens katalog. Om du inte har kontakt, är fönstret svart."_cp),
    T(" "),
    K(ACT_VIEW_INT, "visa filen i den inbyggda filvisaren"_cp),
    K(ACT_VIEW_EXT, "visa filen med den externa filvisaren (text-viewer)"_cp),
    K(ACT_DOWNLOAD, "hämta markerade filer, annars filen under markören"_cp),
    K(ACT_MKDIR, "skapa en ny katalog hos värddatorn"_cp),
    K(ACT_DELETE, "radera markerade filer, annars filen under markören"_cp),
    K(ACT_RENAME, "byt namn; ett namn med / flyttar till en annan katalog"_cp),
    K(ACT_CHMOD, "ändra rättigheterna (t.ex. 644) för markerade filer"_cp),
    K(ACT_COMPARE, "jämför panelerna och markera det som skiljer"_cp),
    K(ACT_REREAD, "läs om katalogen från värddatorn"_cp),
    K(ACT_SELECT, "markera/avmarkera markerad fil. Gäller ej kataloger"_cp),
    K(ACT_SELECT_ALL, "markera alla filer"_cp),
    K(ACT_DESELECT_ALL, "avmarkera alla filer"_cp),
    K(ACT_SELECT_BY_FILTER, "markera filer efter ett mönster, t.ex. *.zip"_cp),
    K(ACT_DESELECT_BY_FILTER, "avmarkera filer efter ett mönster"_cp),
    K(ACT_UP, "flytta markören en rad upp"_cp),
    K(ACT_DOWN, "flytta markören en rad ned"_cp),
    K(ACT_PGUP, "flytta markören en sida upp"_cp),
    K(ACT_PGDN, "flytta markören en sida ned"_cp),
    K(ACT_HOME, "till första raden"_cp),
    K(ACT_END, "till sista raden"_cp),
    K(ACT_GO_ROOT, "gå till rotkatalogen"_cp),
    K(ACT_GO_UP, "gå upp en katalog"_cp),
    K2(ACT_ENTER_DIRECTORY, ACT_ENTER, "gå in i katalogen (eller länken) under markören"_cp),
    K(ACT_CHANGE_DIRECTORY, "byt katalog till en sökväg som du anger"_cp),
    K(ACT_SORT_NAME, "sortera filer efter namn, kataloger först"_cp),
    K(ACT_SORT_EXT, "sortera filer efter ändelse, sedan namn, kataloger först"_cp),
    K(ACT_SORT_TIME, "sortera filer efter tid, äldst först, kataloger först"_cp),
    K(ACT_SORT_SIZE, "sortera filer efter storlek, sedan namn, kataloger först"_cp),
    K(ACT_SORT_UNSORT, "visa filerna i den ordning värddatorn listar dem"_cp),
    K(ACT_SORT_REVERSE, "vänd sorteringsordningen"_cp),
    K(ACT_SWITCH_LOCAL_REMOTE, "byt till den lokala katalogen"_cp),
    K(ACT_SWITCH_TO_CC, "byt till förbindelsekontrollens fönster"_cp),
    K(ACT_HELP, "tar fram hjälp för aktivt fönster"_cp),
    T(" "),
    T(" Observera, du kan inte markera kataloger. Men, eventuella markeringarna"_cp),
    T(" finns kvar när du byter katalog. "_cp),
};

// Upper and lower case are named together, as in "n/N", because FIXED text is not looked up and
// gets no ditto lines.
const HelpItem viewer_items[] = {
    T(" "),
    T(" Tangenter i den inbyggda filvisaren : "_cp),
    T(" "),
    F("Upp/Ned", "bläddra en rad"_cp),
    F("PgUp/PgDn", "bläddra en sida"_cp),
    F("Home", "till början av filen och till vänstra kanten"_cp),
    F("End", "till slutet av filen"_cp),
    F("Vä/Hö"_cp, "bläddra 1 tecken i sidled"_cp),
    F("Ctrl-Vä/Hö"_cp, "bläddra 10 tecken i sidled"_cp),
    F("/", "sök efter en text (stora och små bokstäver lika)"_cp),
    F("n/N", "sök nästa rad med samma text"_cp),
    F("F1", "tar fram hjälp för aktivt fönster"_cp),
    F("Esc", "lämna filvisaren"_cp),
    F("q/Q", "lämna filvisaren"_cp),
    T(" "),
    T(" Tabulatorer och andra styrtecken visas som symboler. Hela filen läses"_cp),
    T(" in i minnet; en rad visas upp till sitt 511:e tecken."_cp),
};

// Many actions also stand in remote_items, some with another wording: ACT_CHANGE_DIRECTORY here
// speaks of a local path. When the meaning of a shared action changes, both tables need the edit.
const HelpItem local_items[] = {
    T(" "),
    T(" Detta är den lokala katalogen."_cp),
    T(" "),
    K(ACT_VIEW_INT, "visa filen i den inbyggda filvisaren"_cp),
    K(ACT_VIEW_EXT, "visa filen med den externa filvisaren (text-viewer)"_cp),
    K(ACT_UPLOAD, "skicka markerade filer, annars filen under markören"_cp),
    K(ACT_MKDIR, "skapa en ny katalog"_cp),
    K(ACT_DELETE, "radera markerade filer, annars filen under markören"_cp),
    K(ACT_RENAME, "byt namn; ett namn med / flyttar till en annan katalog"_cp),
    K(ACT_CHMOD, "ändra rättigheterna (t.ex. 644) för markerade filer"_cp),
    K(ACT_COMPARE, "jämför panelerna och markera det som skiljer"_cp),
    K(ACT_REREAD, "läs om katalogen"_cp),
    K(ACT_CHANGE_LOCAL_DRIVE, "välj enhet"_cp),
    K(ACT_SELECT, "markera/avmarkera markerad fil. Gäller ej kataloger"_cp),
    K(ACT_SELECT_ALL, "markera alla filer"_cp),
    K(ACT_DESELECT_ALL, "avmarkera alla filer"_cp),
    K(ACT_SELECT_BY_FILTER, "markera filer efter ett mönster, t.ex. *.zip"_cp),
    K(ACT_DESELECT_BY_FILTER, "avmarkera filer efter ett mönster"_cp),
    K(ACT_UP, "flytta markören en rad upp"_cp),
    K(ACT_DOWN, "flytta markören en rad ned"_cp),
    K(ACT_PGUP, "flytta markören en sida upp"_cp),
    K(ACT_PGDN, "flytta markören en sida ned"_cp),
    K(ACT_HOME, "till första raden"_cp),
    K(ACT_END, "till sista raden"_cp),
    K(ACT_GO_ROOT, "gå till rotkatalogen"_cp),
    K(ACT_GO_UP, "gå upp en katalog"_cp),
    K2(ACT_ENTER_DIRECTORY, ACT_ENTER, "gå in i katalogen under markören"_cp),
    K(ACT_CHANGE_DIRECTORY, "byt lokal katalog till en sökväg (~ är hemkatalogen)"_cp),
    K(ACT_SORT_NAME, "sortera filer efter namn, kataloger först"_cp),
    K(ACT_SORT_EXT, "sortera filer efter ändelse, sedan namn, kataloger först"_cp),
    K(ACT_SORT_TIME, "sortera filer efter tid, äldst först, kataloger först"_cp),
    K(ACT_SORT_SIZE, "sortera filer efter storlek, sedan namn, kataloger först"_cp),
    K(ACT_SORT_UNSORT, "visa filerna i den ordning katalogen lästes"_cp),
    K(ACT_SORT_REVERSE, "vänd sorteringsordningen"_cp),
    K(ACT_SWITCH_LOCAL_REMOTE, "byt till värdens katalog"_cp),
    K(ACT_SWITCH_TO_CC, "byt till förbindelsekontrollens fönster"_cp),
    K(ACT_HELP, "tar fram hjälp för aktivt fönster"_cp),
    T(" "),
    T(" Observera, markeringarna försvinner när du byter katalog."_cp),
};

// N is deduced from the array, so a row added to a table is counted without further change. A
// plain pointer would not compile here.
template <std::size_t N> constexpr HelpGroup group(const HelpItem (&items)[N], int hyphen)
{
    // Only the address of the table is stored, so the table must outlive the group, as the
    // namespace-scope arrays do.
    return {items, (int)N, hyphen};
}

// With the hyphen at column 10, a key name of up to 8 characters shares the line with its text.
// "F5" becomes 3 characters with the leading space and is padded to 10, while "Ctrl-PgDn" becomes
// 10 and stands on a line of its own.
const HelpGroup general = group(general_items, 10);
const HelpGroup control = group(control_items, 14);
const HelpGroup bookmarks = group(bookmark_items, 14);
const HelpGroup remote = group(remote_items, 14);
// The descriptions start at column 19 here, and names of up to 15 characters fit before the
// hyphen.
const HelpGroup viewer = group(viewer_items, 17);
const HelpGroup local = group(local_items, 14);

} // namespace

// The position is the slot number, so the order must match the HELP_ constants: general at 0,
// control at 2, bookmarks at 3, remote at 5, viewer at 8, local at 9. For a null slot help_build
// returns no lines and show_help opens no window. The extern declaration in help.h gives this
// const array external linkage; without that include it would be private to this file.
const HelpGroup* const help_groups[HELP_SLOTS] = {
    &general, nullptr, &control, &bookmarks, nullptr, &remote, nullptr, nullptr, &viewer, &local,
};
