"""Tests for the hand-written supplement of frequent Italian words (supplement-it.tsv)."""

import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import mkvoc  # noqa: E402


class SupplementTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.supplement = mkvoc.load_supplement(mkvoc.SUPPLEMENT)
        cls.freedict = set()
        if os.path.isfile(mkvoc.DEFAULT_INDEX) and os.path.isfile(mkvoc.DEFAULT_DICT):
            sources, _ = mkvoc.dictd_sources(mkvoc.load_dictd(mkvoc.DEFAULT_INDEX, mkvoc.DEFAULT_DICT))
            cls.freedict = {s.headword.lower() for s in sources if s.senses}

    def test_frequent_words_the_source_lacks(self):
        # The words the first look at real text found missing or wrongly answered.
        for word in ["sono", "ma", "del", "con", "ha", "della", "ho", "quando", "dal", "erano", "più",
                     "perché", "può", "così"]:
            with self.subTest(word=word):
                self.assertTrue(word in self.supplement.words or word in self.supplement.forms)

    def test_every_form_leads_to_a_gloss(self):
        for form, links in self.supplement.forms.items():
            for lemma, gloss in links:
                with self.subTest(form=form, lemma=lemma):
                    if gloss is None:
                        known = lemma in self.supplement.words or lemma in self.freedict
                        self.assertTrue(known or not self.freedict, "%s: no gloss for %s" % (form, lemma))
                    self.assertNotEqual(form, lemma)

    def test_irregular_verbs_are_conjugated_here(self):
        counts = {}
        for links in self.supplement.forms.values():
            for lemma, _ in links:
                counts[lemma] = counts.get(lemma, 0) + 1
        self.assertIn("essere", self.supplement.irregular)
        for verb in self.supplement.irregular:
            with self.subTest(verb=verb):
                self.assertTrue(verb.endswith(("are", "ere", "ire", "rre")))
                self.assertGreaterEqual(counts.get(verb, 0), 8)

    def test_text_fits_the_dictionary(self):
        entries = [(w, s) for w, senses in self.supplement.words.items() for s in senses]
        entries += [(f, g) for f, links in self.supplement.forms.items() for _, g in links if g]
        for word, gloss in entries:
            with self.subTest(word=word):
                self.assertIsNotNone(mkvoc.to_cp1252(gloss, strict=True))
                self.assertEqual(gloss, gloss.strip())
                self.assertNotIn(" | ", gloss)   # the separator of the parts of a line
                self.assertNotRegex(word, r"[\s']")


if __name__ == "__main__":
    unittest.main()
