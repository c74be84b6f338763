#pragma once

#include <string>

namespace test {

// Element names of French, 63 of the 70 accented, as a private extension to
// a document would write them.
inline const char* const FRENCH_NAMES[] = {
    "Résumé", "Catégorie", "Générique", "Durée", "Année", "Éditeur", "Société", "Réalisateur", "Scénariste",
    "Thème", "Série", "Épisode", "Première", "Récompense", "Décor", "Costumière", "Interprète", "Rôle",
    "Caractère", "Présentation", "Détail", "Numéro", "Référence", "Créateur", "Intitulé", "Qualité",
    "Résolution", "Fréquence", "Débit", "Côté", "Vidéo", "Éclairage", "Métrage", "Séquence", "Scène",
    "Caméra", "Opérateur", "Électricien", "Mélodie", "Étiquette", "Numérique", "Légende", "Période",
    "Siècle", "Époque", "Âge", "Contrôle", "Sécurité", "Clé", "Accès", "Téléchargement", "Réseau",
    "Chaîne", "Émission", "Télévision", "Cinéma", "Théâtre", "Soirée", "Journée", "Matinée", "Bibliothèque",
    "Célébrité", "Héros", "Saison", "Diffusion", "Critique", "Musique", "Bande", "Monteur", "Producteur",
};

// An element of each of FRENCH_NAMES, in UTF-8, in the namespace of
// `prefix`, each holding a word.
inline std::string FrenchElements(const std::string& prefix)
{
    std::string elements;
    for (const char* name : FRENCH_NAMES)
        elements += "<" + prefix + ":" + name + ">x</" + prefix + ":" + name + ">\n";
    return elements;
}

// `text`, of UTF-8 characters below U+0100, in ISO-8859-1: each character
// one byte.
inline std::string Latin1(const std::string& text)
{
    std::string bytes;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        bytes += lead < 0x80 ? char(lead) : char((lead & 0x1F) << 6 | (static_cast<unsigned char>(text[++i]) & 0x3F));
    }
    return bytes;
}

}  // namespace test
