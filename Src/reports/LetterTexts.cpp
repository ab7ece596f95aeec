// The texts of the letter to the patient, one table of 57 items per language,
// in index order. The letter picks them by index: salutations 0 to 2, the
// skeletal age section 3 to 18, the dental age 19 to 23, heights 24 to 30, the
// tracings 31 to 37, the colour words and their descriptions 38 to 55 in pairs,
// and the closing 56. Items that the letter joins into one sentence (8, a
// category, 14; 22, a category, 23) are written to read as one. Item 32 holds in
// brackets the clause on the tracings laid on each other, "%1" their number: the
// letter fills it in, or leaves the clause out for a single tracing.
//
// The source is UTF-8.

#include "KalvoPrinter.h"

#include <array>

namespace {

using TLetterTable = const char* const[57];

// The bound of 57 catches only a table that is too long, which does not compile. A table that is
// too short still compiles, and a missing comma makes it so without a sign, because two
// neighbouring literals then join into one. Every later item would move down by one index and the
// last slot would hold a null pointer, which becomes an empty closing. After editing, count that
// the first colour word still stands at 38 and the closing at 56.
const TLetterTable kEnglish = {
    "Dear",
    "Dear",
    "(Your parents are welcome to read along with you)",
    "ABOUT SKELETAL AGE",
    "Do you know that at certain ages a person grows faster than at others?",
    "During puberty you grow much faster in height and your face also grows faster at this time.",
    "Do you know that some people are finished growing early while others continue growing until late in "
    "adolescence?",
    "In your case we have studied the connection between your facial growth and maturation by using your hand "
    "wrist x-ray.",
    "The results of our analysis show that your skeletal development is",
    "very early",
    "somewhat early",
    "average",
    "a little late",
    "very late",
    "for your age.",
    "years and",
    "months",
    "Your bone age is now:",
    "In comparison your real (chronological) age:",
    "ABOUT YOUR DENTAL AGE",
    "By counting how many permanent teeth you have in the mouth it can be determined how advanced your dental "
    "development is.",
    "Your dental age is now:",
    "One might say you have",
    "dental eruption.",
    "cm",
    "ABOUT PREDICTION OF YOUR ADULT HEIGHT ",
    "By determining your skeletal age we can actually predict how tall you might get. There is of course some "
    "degree of uncertainty associated with this prediction as to your actual final height. The degree of "
    "uncertainty is greater the younger you are.",
    "Based on your present height:",
    "Your probable final height is calculated to be:",
    "with a degree of uncertainty in both directions about:",
    "This information, together with other data, is very helpful in planning your orthodontic treatment.",
    "WHAT WE CAN LEARN FROM THE TRACINGS",
    "The tracings show a side view of your head[ where %1 tracings have been placed on top of each other]. These "
    "tracings are made after measuring the x-rays of your head.",
    "The tracings are in color and each color represents either a stage in treatment or your natural facial "
    "growth.",
    "The tracings of your treatment show not only how the face has grown but also how the teeth have moved.",
    "The larger tracing shows how your face will grow in general. You can see the front part of your head as well "
    "as the upper and lower jaw with the front teeth and the six year molars. Finally, you can also see the "
    "contour of your face.",
    "In addition to this you can see the small tracings of your upper and lower jaw. It is easy to see the "
    "changes of the teeth on these illustrations.",
    "The different colors represent different stages in treatment.",
    "BLACK",
    "Represents start of treatment.",
    "BROWN",
    "So that we can study the growth of your jaws we have taken 2 x-rays some time apart. By comparing these "
    "headfilms we can get a good idea of how your face grows. This tracing represents the end of the "
    "observation period.",
    "BLUE",
    "After some time in treatment a follow-up x-ray of the head is taken to determine how treatment is "
    "progressing.",
    "RED",
    "Shows the result of active treatment.",
    "BROWN",
    "To determine the stability of treatment a control headfilm is taken.",
    "GREEN",
    "In order to determine if the treatment results are stable a control headfilm is taken.",
    "MAGENTA",
    "This illustrates the computer prediction based on the pretreatment headfilm. The illustration shows the "
    "anticipated growth and the planned changes in tooth positions.",
    "ORANGE",
    "This is a computer prediction of the treatment goals based on the pretreatment headfilm. The illustration "
    "shows the planned surgical changes and the changes in tooth positions.",
    "ORANGE",
    "This is a computer prediction of the anticipated jaw growth and dental development without orthodontic "
    "treatment.",
    "Sincerely yours",
};

// The category words 9 to 13 serve both the skeletal and the dental sentence, so one form must fit
// each frame. With an actual age of 12.0 and a bone age of 13.0 the difference is -1.0, which
// picks item 10: "at du skeletmæssigt er noget tidligt udviklet." The same difference for the
// teeth gives "at du har et noget tidligt tandskifte." Changing the grammar of 8, 14, 22 or 23
// therefore means checking all five words in both places.
const TLetterTable kDanish = {
    "Kære",
    "Kære",
    "(Dine forældre må godt læse med)",
    "OM SKELETALDER",
    "Vidste du, at man i nogle aldre vokser hurtigere end i andre?",
    "I puberteten vokser du meget hurtigere i højden, og dit ansigt vokser også hurtigere i denne tid.",
    "Vidste du, at nogle er færdige med at vokse tidligt, mens andre bliver ved med at vokse til sent i "
    "ungdommen?",
    "I dit tilfælde har vi undersøgt sammenhængen mellem din ansigtsvækst og din modning ved hjælp af et "
    "røntgenbillede af din hånd og dit håndled.",
    "Resultatet af vores analyse viser, at du skeletmæssigt er",
    "meget tidligt",
    "noget tidligt",
    "gennemsnitligt",
    "noget sent",
    "meget sent",
    "udviklet.",
    "år og",
    "måneder",
    "Din knoglealder er nu:",
    "Til sammenligning din virkelige (kronologiske) alder:",
    "OM DIN TANDALDER",
    "Ved at tælle, hvor mange blivende tænder du har i munden, kan vi bestemme, hvor langt din tandudvikling er "
    "nået.",
    "Din tandalder er nu:",
    "Man kan sige, at du har et",
    "tandskifte.",
    "cm",
    "OM FORUDSIGELSE AF DIN HØJDE SOM VOKSEN ",
    "Når vi kender din skeletalder, kan vi faktisk forudsige, hvor høj du måske bliver. Der er selvfølgelig en "
    "vis usikkerhed ved denne forudsigelse af din endelige højde. Usikkerheden er større, jo yngre du er.",
    "Ud fra din nuværende højde:",
    "Din sandsynlige endelige højde er beregnet til:",
    "med en usikkerhed i begge retninger på omkring:",
    "Disse oplysninger er sammen med andre data en stor hjælp, når vi planlægger din tandregulering.",
    "HVAD VI KAN LÆRE AF TEGNINGERNE",
    "Tegningerne viser dit hoved fra siden[, hvor %1 tegninger er lagt oven på hinanden]. Tegningerne er lavet "
    "efter opmåling af røntgenbillederne af dit hoved.",
    "Tegningerne er i farver, og hver farve står enten for et trin i behandlingen eller for din naturlige "
    "ansigtsvækst.",
    "Tegningerne af din behandling viser ikke kun, hvordan ansigtet er vokset, men også hvordan tænderne har "
    "flyttet sig.",
    "Den store tegning viser, hvordan dit ansigt vil vokse i det hele taget. Du kan se den forreste del af dit "
    "hoved og over- og underkæben med fortænderne og seksårstænderne. Endelig kan du også se omridset af dit "
    "ansigt.",
    "Derudover kan du se de små tegninger af din over- og underkæbe. På dem er det let at se, hvordan tænderne "
    "har ændret sig.",
    "De forskellige farver står for forskellige trin i behandlingen.",
    "SORT",
    "Viser starten på behandlingen.",
    "BRUN",
    "For at kunne studere væksten af dine kæber har vi taget 2 røntgenbilleder med nogen tids mellemrum. Ved at "
    "sammenligne disse profilbilleder får vi et godt indtryk af, hvordan dit ansigt vokser. Denne tegning "
    "viser slutningen af observationsperioden.",
    "BLÅ",
    "Efter nogen tids behandling tager vi et kontrolrøntgenbillede af hovedet for at se, hvordan behandlingen "
    "skrider frem.",
    "RØD",
    "Viser resultatet af den aktive behandling.",
    "BRUN",
    "For at vurdere, hvor stabil behandlingen er, tager vi et kontrolbillede af hovedet.",
    "GRØN",
    "For at afgøre, om behandlingsresultatet er stabilt, tager vi et kontrolbillede af hovedet.",
    "LILLA",
    "Dette viser computerens forudsigelse ud fra profilbilledet før behandlingen. Tegningen viser den forventede "
    "vækst og de planlagte ændringer i tændernes stilling.",
    "ORANGE",
    "Dette er computerens forudsigelse af behandlingsmålene ud fra profilbilledet før behandlingen. Tegningen "
    "viser de planlagte kirurgiske ændringer og ændringerne i tændernes stilling.",
    "ORANGE",
    "Dette er computerens forudsigelse af den forventede kæbevækst og tandudvikling uden tandregulering.",
    "Med venlig hilsen",
};

// Items 0 and 1 differ here, "Liebe" and "Lieber": PrintLetter takes 1 when IsMale accepts the
// patient's sex and 0 otherwise. Items 15 and 16 are the plurals put after the figures; for a
// count of one PrintLetter replaces them with "Jahr und" and "Monat" from SingularAgeWords, so a
// new wording here needs the same change there. In item 32 the comma belongs inside the brackets,
// so that it goes away together with the clause.
const TLetterTable kGerman = {
    "Liebe",
    "Lieber",
    "(deine Eltern dürfen auch gerne mitlesen)",
    "BETRIFFT DAS SKELETTALTER",
    "Weißt du, dass ein Mensch in manchen Lebensabschnitten schneller wächst als in anderen?",
    "In der Pubertät wächst du viel schneller in die Höhe, und auch dein Gesicht wächst in dieser Zeit "
    "schneller.",
    "Weißt du, dass manche Menschen früh ausgewachsen sind, während andere bis spät in die Jugend hinein "
    "weiterwachsen?",
    "Bei dir haben wir anhand des Röntgenbildes deiner Hand den Zusammenhang zwischen deinem Gesichtswachstum "
    "und deiner körperlichen Reife untersucht.",
    "Die Ergebnisse unserer Analyse zeigen, dass dein Skelett",
    "sehr früh",
    "etwas früh",
    "durchschnittlich",
    "etwas spät",
    "sehr spät",
    "entwickelt ist.",
    "Jahre und",
    "Monate",
    "Dein Knochenalter beträgt jetzt:",
    "Zum Vergleich dein wirkliches (chronologisches) Alter:",
    "BETRIFFT DEIN ZAHNALTER",
    "Wenn wir zählen, wie viele bleibende Zähne du im Mund hast, können wir bestimmen, wie weit deine "
    "Zahnentwicklung ist.",
    "Dein Zahnalter beträgt jetzt:",
    "Das heißt, dass dein Zahnwechsel",
    "entwickelt ist.",
    "cm",
    "BETRIFFT DIE VORHERSAGE DEINER KÖRPERGRÖSSE ALS ERWACHSENER ",
    "Wenn wir dein Skelettalter kennen, können wir tatsächlich vorhersagen, wie groß du wahrscheinlich wirst. "
    "Natürlich ist diese Vorhersage deiner endgültigen Körpergröße mit einer gewissen Unsicherheit verbunden. "
    "Die Unsicherheit ist umso größer, je jünger du bist.",
    "Ausgehend von deiner jetzigen Körpergröße:",
    "Deine voraussichtliche Endgröße beträgt nach unserer Berechnung:",
    "mit einer Unsicherheit nach oben und unten von etwa:",
    "Diese Angaben sind zusammen mit anderen Befunden eine große Hilfe bei der Planung deiner "
    "kieferorthopädischen Behandlung.",
    "WAS UNS DIE DURCHZEICHNUNGEN ZEIGEN",
    "Die Durchzeichnungen zeigen deinen Kopf von der Seite[, wobei %1 Durchzeichnungen übereinandergelegt sind]. "
    "Sie entstehen, nachdem die Röntgenbilder deines Kopfes vermessen worden sind.",
    "Die Durchzeichnungen sind farbig, und jede Farbe steht entweder für einen Abschnitt der Behandlung oder für "
    "dein natürliches Gesichtswachstum.",
    "Die Durchzeichnungen deiner Behandlung zeigen nicht nur, wie das Gesicht gewachsen ist, sondern auch, wie "
    "sich die Zähne bewegt haben.",
    "Die größere Durchzeichnung zeigt, wie dein Gesicht insgesamt wachsen wird. Du siehst den vorderen Teil "
    "deines Kopfes und den Ober- und Unterkiefer mit den Schneidezähnen und den Sechsjahrmolaren. Schließlich "
    "siehst du auch den Umriss deines Gesichts.",
    "Außerdem siehst du die kleinen Durchzeichnungen deines Ober- und Unterkiefers. Auf ihnen sind die "
    "Veränderungen der Zähne leicht zu erkennen.",
    "Die verschiedenen Farben stehen für verschiedene Abschnitte der Behandlung.",
    "SCHWARZ",
    "Zeigt den Beginn der Behandlung.",
    "BRAUN",
    "Damit wir das Wachstum deiner Kiefer untersuchen können, haben wir im Abstand von einiger Zeit 2 "
    "Röntgenbilder gemacht. Wenn wir diese Fernröntgenbilder vergleichen, sehen wir gut, wie dein Gesicht "
    "wächst. Diese Durchzeichnung zeigt das Ende des Beobachtungszeitraums.",
    "BLAU",
    "Nach einiger Zeit der Behandlung wird ein weiteres Röntgenbild des Kopfes gemacht, um zu sehen, wie die "
    "Behandlung vorankommt.",
    "ROT",
    "Zeigt das Ergebnis der aktiven Behandlung.",
    "BRAUN",
    "Um zu beurteilen, wie stabil die Behandlung ist, wird ein Kontrollröntgenbild gemacht.",
    "GRÜN",
    "Um festzustellen, ob das Behandlungsergebnis stabil ist, wird ein Kontrollröntgenbild gemacht.",
    "LILA",
    "Dies ist die Vorhersage des Computers auf der Grundlage des Röntgenbildes vor der Behandlung. Sie zeigt das "
    "erwartete Wachstum und die geplanten Veränderungen der Zahnstellung.",
    "ORANGE",
    "Dies ist die Vorhersage des Computers für die Behandlungsziele auf der Grundlage des Röntgenbildes vor der "
    "Behandlung. Sie zeigt die geplanten chirurgischen Veränderungen und die Veränderungen der Zahnstellung.",
    "ORANGE",
    "Dies ist die Vorhersage des Computers für das erwartete Kieferwachstum und die Zahnentwicklung ohne "
    "kieferorthopädische Behandlung.",
    "Mit freundlichem Gruß",
};

// PROVISIONAL: the Greenlandic prose (every item but the short ones of the
// letter's structure: 0 to 3, 9 to 16, 22 to 24 and the colour words) and the
// closing, item 56, are our own first wording and wait for review by a speaker
// of Greenlandic before they go to patients.
const TLetterTable kGreenlandic = {
    "Asasara",
    "Asasara",
    "(Angajoqqaatit atuaqataasinnaapput)",
    "SAARNGIT UKIUI PILLUGIT",
    "Ilisimaviuk inuit ukiuni ilaanni allanit sukkanerusumik peroriartortartut?",
    "Inuusuttunngornerup nalaani portussutsikkut sukkanerujussuarmik peroriartortarputit, kiinallu aamma "
    "piffissami tassani sukkanerusumik peroriartortarpoq.",
    "Ilisimaviuk inuit ilaasa peroriartornertik siusissukkut naammassisaraat, allat inuusuttuunerup naalernerata "
    "tungaanut peroriartuaannartarlutik?",
    "Illit pillutit kiinavit peroriartornera inerisimassutsillu ataqatigiinnerat assavit röntgenimik "
    "assilineqarneratigut misissorparput.",
    "Misissuinitta takutippaa saarngitigut",
    "siusippallaarpoq",
    "siusilaarpoq",
    "naammaginarpoq",
    "kingusippoq",
    "kingusippallaarpoq",
    "perorluarsimavoq.",
    "ukiut :",
    "qaammatillu :",
    "Saarngitit ukiui massakkut:",
    "Sanilliullugu ukiutit ilumoortut:",
    "KIGUTIT UKIUI PILLUGIT",
    "Kigutitit ataavartut qassiunerat kisillugu kigutitit ineriartornerat qanoq ungasitsigisumut "
    "pisimanersoq paasisinnaavarput.",
    "Kigutitit ukiui massakkut:",
    "Oqarsinnaavugut",
    "Ataavartussanik kigutitaartulerneq.",
    "cm",
    "INERSIMASUNNGORUVIT PORTUSSUSISSAT PILLUGU ",
    "Saarngitit ukiui aalajangerlugit qanoq portutigisunngornissat naatsorsorsinnaavarput. Naatsorsuineq "
    "taanna qularnanngitsumik nalornissuteqarpoq. Nalornissut annerusarpoq inuusunnerugaangavit.",
    "Massakkut portussutsit tunngavigalugu:",
    "Naggataatigut portussusissat naatsorsorneqarpoq:",
    "nalornissutaa tungaatigut marluutigut missiliorlugu:",
    "Paasissutissat taakku paasissutissanik allanik ilallugit kigutinik aaqqiinissamut pilersaarusiornermi "
    "iluaqutaalluarput.",
    "TITARTAKKANIT SUNA ILIKKARSINNAAVARPUT",
    "Titartakkat niaqqutit saneqqummit isikkua takutippaat[, titartakkat %1 qaleriiaarlugit "
    "inissinneqarsimapput]. Titartakkat niaqqutit röntgenimik assilisat uuttorneqarnerisa kingorna "
    "titartarneqartarput.",
    "Titartakkat qalipaateqarput, qalipaatillu tamarmik katsorsaanerup killiffianik imaluunniit kiinavit nammineq "
    "peroriartorneranik takutitsipput.",
    "Katsorsaanerit titartagai kiinap peroriartornera kisiat takutinngilaat, kigutilli qanoq nuussimanerat aamma "
    "takutippaat.",
    "Titartagaq annerusoq kiinavit tamarmiusumik qanoq peroriartornissaanik takutitsivoq. Niaqqutit saava, qulliullu "
    "ataalliullu agluisa kigutaasa saallii arfinilinnillu ukiulinni kigutit takusinnaavatit. Kiisalu kiinavit "
    "killinga takusinnaavat.",
    "Aammattaaq qulliup ataalliullu agluisa titartagai mikisut takusinnaavatit. Titartagani taakkunani kigutit "
    "allanngornerat takuminarpoq.",
    "Qalipaatit assigiinngitsut katsorsaanerup killiffii assigiinngitsut takutippaat.",
    "QERNETOQ",
    "Katsorsaanerup aallartinnera takutippaa.",
    "KAJORTOQ",
    "Agluitit peroriartornerat misissorsinnaaniassagatsigu piffissap ilaani akunnilersorlugu marloriarluta "
    "röntgenimik assiliivugut. Assilisat taakku sanilliullugit kiinavit qanoq peroriartornera paasilluarsinnaavarput. "
    "Titartagaq una malinnaaffiup naanera takutippaa.",
    "TUNGUJORTOQ",
    "Katsorsaanerup ingerlanerani niaqqutit röntgenimik assilineqaqqittarput katsorsaaneq qanoq ingerlanersoq "
    "paasiniarlugu.",
    "AAPPALAARTOQ",
    "Katsorsaanerup inernera takutippaa.",
    "KAJORTOQ",
    "Katsorsaanerup qanoq aalajaatsiginera paasiniarlugu niaqqutit röntgenimik assilineqaqqittarput.",
    "QORSUK",
    "Katsorsaanerup inernera aalajaatsuunersoq paasiniarlugu niaqqutit röntgenimik assilineqaqqittarput.",
    "TUNGUUSAQ",
    "Una qarasaasiap katsorsaanerup siornagut assilisaq tunngavigalugu siumut naatsorsugaa. Ilimagisamik "
    "peroriartorneq kigutillu inissisimanerisa allanngortinnissaat pilersaarutigisat takutippai.",
    "SUNGAARUJUTTOQ",
    "Una qarasaasiap katsorsaanerup anguniagai katsorsaanerup siornagut assilisaq tunngavigalugu siumut "
    "naatsorsugai. Pilattaanikkut allannguutissat pilersaarutigisat kigutillu inissisimanerisa allanngornissaat "
    "takutippai.",
    "SUNGAARUJUTTOQ",
    "Una qarasaasiap agluit peroriartornissaannik kigutillu ineriartornissaannik kigutinik aaqqiinani siumut "
    "naatsorsugaa.",
    "Inuulluaqqusillunga",
};

// The colours the letter can name, as the tracings' colours are chosen in the
// settings. A colour that one of the letter texts names (item >= 0) takes that
// item's word; the others carry their words in Danish, English, German and
// Greenlandic. The Greenlandic names are provisional like the Greenlandic prose.
struct TNamedColour {
    // Red, green and blue, each from 0 to 255, the range in which QColor::red() and its fellows
    // report the colour that these are compared with.
    int r, g, b;
    // Index of a colour word in the language's table of 57, or -1 when the row brings its own
    // names. Zero would count as an index and print the salutation, so a row with names has to say
    // -1 explicitly.
    int item;
    const char* names[4];
};

// The rows are points to measure against, not a list of the permitted colours: any colour gets the
// word of its nearest row. A setting of (255, 165, 0) is 37 away from the orange row in green
// alone, but 90 away from the yellow one, and is called ORANGE. A new row therefore also takes
// over shades that its neighbours named until then. Rows with an item leave their names as null
// pointers, which LetterColourWord does not reach, since it tests the item first.
const TNamedColour kNamedColours[] = {
    {0, 0, 0, 38, {}},
    {128, 128, 128, -1, {"GRÅ", "GREY", "GRAU", "QASERTOQ"}},
    {255, 255, 255, -1, {"HVID", "WHITE", "WEISS", "QAQORTOQ"}},
    {150, 75, 0, 40, {}},
    {255, 0, 0, 44, {}},
    {128, 0, 0, -1, {"MØRKERØD", "DARK RED", "DUNKELROT", "AAPPALAARTOQ TAARTOQ"}},
    {255, 128, 192, -1, {"LYSERØD", "PINK", "ROSA", "AAPPALAARTOQ QAAMASOQ"}},
    {255, 128, 0, 52, {}},
    {255, 255, 0, -1, {"GUL", "YELLOW", "GELB", "SUNGAARTOQ"}},
    {128, 128, 0, -1, {"OLIVENGRØN", "OLIVE GREEN", "OLIVGRÜN", "QORSUK TAARTOQ"}},
    {0, 128, 0, 48, {}},
    {0, 255, 0, -1, {"LYSEGRØN", "LIGHT GREEN", "HELLGRÜN", "QORSUK QAAMASOQ"}},
    {0, 255, 255, -1, {"TURKIS", "TURQUOISE", "TÜRKIS", "TUNGUJORTOQ QORSUUSAQ"}},
    {0, 128, 128, -1, {"BLÅGRØN", "BLUE-GREEN", "BLAUGRÜN", "QORSUK TUNGUJORTOQ"}},
    {0, 0, 255, 42, {}},
    {0, 128, 255, -1, {"LYSEBLÅ", "LIGHT BLUE", "HELLBLAU", "TUNGUJORTOQ QAAMASOQ"}},
    {0, 0, 128, -1, {"MØRKEBLÅ", "DARK BLUE", "DUNKELBLAU", "TUNGUJORTOQ TAARTOQ"}},
    {128, 0, 128, -1, {"PURPUR", "PURPLE", "PURPUR", "TUNGUUSAQ TAARTOQ"}},
    {128, 0, 255, -1, {"VIOLET", "VIOLET", "VIOLETT", "TUNGUUSAQ TUNGUJORTOQ"}},
    {255, 0, 255, 50, {}},
};

// How far apart two colours look: the distance in red, green and blue, the
// channels weighted by the mean red as the eye weighs them.
double ColourDistance(const QColor& a, int r, int g, int b)
{
    // Dividing by 2.0 keeps the half of an odd sum and makes the mean a double, so that the
    // divisions by 256 below are not cut down to whole numbers.
    const double mean = (a.red() + r) / 2.0;
    const double dr = a.red() - r, dg = a.green() - g, db = a.blue() - b;
    // The result is a squared distance: no root is taken, because the caller only compares results
    // and the root would not change their order. Green weighs 4 throughout, while red and blue
    // trade weight: at a mean red of 0 they weigh 2 and about 3, at 255 about 3 and 2. For (0, 0,
    // 200) the blue row at 255 gives 55 squared times 2.996, about 9063, and the dark blue row at
    // 128 gives 72 squared times 2.996, about 15532, so plain blue is nearer.
    return (2 + mean / 256) * dr * dr + 4 * dg * dg + (2 + (255 - mean) / 256) * db * db;
}

// The column number is shared by TNamedColour::names and by the table list in UseOneTracingTexts.
// The order Danish, English, German, Greenlandic has to be the same in all three places; a change
// in one alone would mix languages within a letter without any error.
int LanguageColumn(const QString& language)
{
    if (language == QLatin1String("Danish"))
        return 0;
    if (language == QLatin1String("German"))
        return 2;
    if (language == QLatin1String("Groenlandica"))
        return 3;
    // Both "English" and "EnglishUS" end here, and so would any unknown name. PrintLetter does not
    // get this far with an unknown one, since LetterItems has refused it before. A language added
    // there needs its own column here as well, or its one-tracing texts and half of its colour
    // words would come out in English.
    return 1;
}

// The tracings section of a letter whose sheet shows one tracing: items 32 to 35 and
// 37 in the singular; the portrait sheet has no small jaw tracings, so item 36 has none.
using TOneTracingTable = std::array<const char*, 6>;

// The entries stand in the order in which UseOneTracingTexts copies them: items 32, 33, 34, 35, 37
// and, last, the heading 31. PrintLetter prints 33 to 35 as one paragraph, which is why the third
// entry can open with "It" and refer back to the tracing of the second. The first entry has no
// brackets, so TracingsText finds no clause and returns it unchanged.
const TOneTracingTable kEnglishOne = {
    "The tracing shows a side view of your head. It is made after measuring the x-ray of your head.",
    "The tracing is in color, and its color stands for the stage in treatment or in your natural facial growth "
    "that it shows.",
    "It shows the shape of your face and the position of your teeth at that time.",
    "You can see the front part of your head as well as the upper and lower jaw with the front teeth and the six "
    "year molars. Finally, you can also see the contour of your face.",
    "The color below tells which stage the tracing shows.",
    "WHAT WE CAN LEARN FROM THE TRACING",
};

// The last entry replaces the heading, although the letter prints it first; putting it at the top
// of the table would print the heading's capitals as the paragraph of item 32 and shift each text
// after it. Traced: entry 0 goes to item 32, entry 4 to item 37, entry 5 to item 31.
const TOneTracingTable kDanishOne = {
    "Tegningen viser dit hoved fra siden. Den er lavet efter opmåling af røntgenbilledet af dit hoved.",
    "Tegningen er i farve, og farven står for det trin i behandlingen eller i din naturlige ansigtsvækst, som "
    "den viser.",
    "Den viser formen af dit ansigt og dine tænders stilling på det tidspunkt.",
    "Du kan se den forreste del af dit hoved og over- og underkæben med fortænderne og seksårstænderne. Endelig "
    "kan du også se omridset af dit ansigt.",
    "Farven nedenfor fortæller, hvilket trin tegningen viser.",
    "HVAD VI KAN LÆRE AF TEGNINGEN",
};

// The array type does not demand six texts: if one is left out, the last entry is a null pointer
// and the section's heading prints as an empty bold row. Entries two to four are joined by single
// blanks, so none of them needs a blank at its end.
const TOneTracingTable kGermanOne = {
    "Die Durchzeichnung zeigt deinen Kopf von der Seite. Sie entsteht, nachdem das Röntgenbild deines Kopfes "
    "vermessen worden ist.",
    "Die Durchzeichnung ist farbig, und ihre Farbe steht für den Abschnitt der Behandlung oder deines "
    "natürlichen Gesichtswachstums, den sie zeigt.",
    "Sie zeigt die Form deines Gesichts und die Stellung deiner Zähne zu diesem Zeitpunkt.",
    "Du siehst den vorderen Teil deines Kopfes und den Ober- und Unterkiefer mit den Schneidezähnen und den "
    "Sechsjahrmolaren. Schließlich siehst du auch den Umriss deines Gesichts.",
    "Die Farbe unten sagt, welchen Abschnitt die Durchzeichnung zeigt.",
    "WAS UNS DIE DURCHZEICHNUNG ZEIGT",
};

// Provisional, as the rest of the Greenlandic prose.
const TOneTracingTable kGreenlandicOne = {
    "Titartagaq niaqqutit saneqqummit isikkua takutippaa. Titartagaq niaqqutit röntgenimik assilisap "
    "uuttorneqarnerata kingorna titartarneqarpoq.",
    "Titartagaq qalipaateqarpoq, qalipaataalu katsorsaanerup killiffianik imaluunniit kiinavit nammineq "
    "peroriartorneranik takutitsivoq.",
    "Kiinavit ilusia kigutitillu inissisimanerat piffissami tassani takutippaa.",
    "Niaqqutit saava, qulliullu ataalliullu agluisa kigutaasa saallii arfinilinnillu ukiulinni kigutit "
    "takusinnaavatit. Kiisalu kiinavit killinga takusinnaavat.",
    "Qalipaat ataaniittoq titartagaq katsorsaanerup killiffianit sumik takutitsinersoq oqaluttuarivaa.",
    "TITARTAKKAMIT SUNA ILIKKARSINNAAVARPUT",
};

// The table is taken as a reference to an array of 57, not as a pointer. That keeps its length for
// the loop and makes the compiler refuse an array of another size, such as one of the six-entry
// tables.
void Append(QStringList& items, const TLetterTable& table)
{
    // The texts hold letters outside ASCII, so they have to be decoded as UTF-8: read as Latin-1,
    // the first letter of "år og" would come out as two characters. A null entry becomes an empty
    // string and still takes its place, so the index of what follows does not move.
    for (const char* item : table)
        items.append(QString::fromUtf8(item));
}

} // namespace

// The items are added to the end of the list and nothing is cleared. The letter reads them by
// fixed index, so the caller has to pass an empty list, as PrintLetter does with a fresh one; with
// entries already in it, index 0 would no longer be the salutation.
void TKalvoPrinter::InitDKLetter(QStringList& items)
{
    Append(items, kDanish);
}

// Serves both "English" and "EnglishUS", which LetterItems sends here alike. PrintLetter puts the
// figures before items 15 and 16 for this table: the parts "12" and "06" become "12 years and 06
// months".
void TKalvoPrinter::InitUSLetter(QStringList& items)
{
    Append(items, kEnglish);
}

// The sentences around the category end in the verb, so item 14 and item 23 are the same words:
// "dass dein Skelett etwas früh entwickelt ist." They are still two items, since the letter reads
// them separately for the skeletal and the dental age.
void TKalvoPrinter::InitDELetter(QStringList& items)
{
    Append(items, kGerman);
}

// In this table items 15 and 16 end in a colon because PrintLetter puts them before the figures
// for this language: the parts "12" and "06" become "ukiut : 12 qaammatillu : 06". There are no
// singular forms to exchange, so a count of one uses the same words.
void TKalvoPrinter::InitGLLetter(QStringList& items)
{
    Append(items, kGreenlandic);
}

// Rewrites the tracings section of a list that one of the Init methods has filled, leaving the
// indexes of all items as they are. PrintLetter calls it when fewer than two lateral tracings are
// visible, none included. It has to run before the letter is written: the text is laid out twice,
// first dry to find where the closing lands and then on paper, and both passes must wrap the same
// texts or the planned page break would not fit.
void TKalvoPrinter::UseOneTracingTexts(const QString& language, QStringList& items)
{
    // In the order of the language columns.
    static const TOneTracingTable* const kOne[] = {&kDanishOne, &kEnglishOne, &kGermanOne, &kGreenlandicOne};
    // LanguageColumn returns 0 to 3 for any input, so the index stays within the four tables. The
    // language must be the one the list was filled with; nothing here compares the two, and a
    // different one would put foreign sentences between the others.
    const TOneTracingTable& one = *kOne[LanguageColumn(language)];
    // Item 37 is the highest index written below, so 38 entries are the least the list may have.
    // QStringList's operator[] does not grow the list, and writing past its end would be
    // undefined. A shorter list is left wholly unchanged rather than half replaced.
    if (items.size() < 38)
        return;
    // Target of each table entry, position by position. Item 36 is missing on purpose, as it has
    // no text for a single tracing, and 31 stands at the end because the tables carry the heading
    // last.
    const int indexes[] = {32, 33, 34, 35, 37, 31};
    // The 6 is the length of both the index list and TOneTracingTable; a seventh text needs a
    // change in all three places.
    for (int i = 0; i < 6; ++i)
        items[indexes[i]] = QString::fromUtf8(one[size_t(i)]);
    // Emptied, not removed: taking the item out would move the colour words, their descriptions
    // and the closing down by one. The empty text also ends the paragraph properly, since
    // PrintWrappedTextPair stops at the first empty part and so adds no blank after item 35.
    items[36].clear();
}

// Finds the word by the colour itself, not by the stage that is drawn in it. If the settings draw
// the "MA" stage in (0, 0, 255), the legend row reads BLUE, the word of item 42, next to the
// description of item 39. The words in the text table are thus a vocabulary for this search, and
// the pairing of word and description there is not what decides the printed row.
QString TKalvoPrinter::LetterColourWord(const QString& language, const QStringList& items, const QColor& colour)
{
    // Starting from the first row instead of a null pointer gives the comparison something to
    // measure against from the beginning, and the result is valid without a further test as long
    // as the table has a row.
    const TNamedColour* nearest = &kNamedColours[0];
    // The strict comparison keeps the earlier row when two are equally near, so the order of the
    // table settles a tie. An exact match has distance 0, which no later row can undercut. The
    // best distance is worked out anew at each step, which costs little with 20 rows and one call
    // for each legend entry.
    for (const TNamedColour& c : kNamedColours)
        if (ColourDistance(colour, c.r, c.g, c.b) < ColourDistance(colour, nearest->r, nearest->g, nearest->b))
            nearest = &c;
    // Taking the word from the letter's own list keeps it the same as in the text table, so a
    // changed translation needs no second edit here. With value() an index beyond the list gives
    // an empty string, where operator[] would be undefined.
    if (nearest->item >= 0)
        return items.value(nearest->item);
    // Reached for rows with item -1, which have to fill all four names. A colour near (0, 255, 0)
    // gives "HELLGRÜN" for German, column 2. Such words can be wider than those of the text table,
    // and PrintLetter measures them to place the column of the descriptions.
    return QString::fromUtf8(nearest->names[LanguageColumn(language)]);
}
