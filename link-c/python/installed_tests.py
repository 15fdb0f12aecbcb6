"""Tests of link_client as `pip install` puts it into a virtual environment: run by that
environment's Python with -P (the folder of this script, the source tree, is then not on
sys.path), from a folder outside the source tree, with LINK_CLIENT_LIBRARY unset."""

import importlib.metadata
import os
import sysconfig
import unittest

import link_client

DELTA = (
    '{"version":1,"from":0,"turns":[{"input":"hi","input_seq":1,'
    '"entries":[{"Agent":{"text":"Hello!","seq":2}}]}]}'
)


class InstalledPackageTest(unittest.TestCase):
    def test_the_package_is_the_environments_own(self):
        package_folder = os.path.dirname(os.path.realpath(link_client.__file__))
        self.assertEqual(
            os.path.dirname(package_folder),
            os.path.realpath(sysconfig.get_paths()["purelib"]),
        )

    def test_the_library_is_found_inside_the_package(self):
        self.assertNotIn(link_client.LIBRARY_ENVIRONMENT_VARIABLE, os.environ)
        library = link_client.Library()
        self.assertEqual(
            os.path.dirname(os.path.realpath(library.path)),
            os.path.dirname(os.path.realpath(link_client.__file__)),
        )

    def test_the_package_and_its_library_have_one_version(self):
        self.assertEqual(
            importlib.metadata.version("link-client"), link_client.Library().version()
        )

    def test_a_session_runs_on_the_bundled_library(self):
        with link_client.Session() as session:
            session.start()
            step = session.on_delta(DELTA)
            self.assertFalse(step.resync)
            self.assertEqual(len(session.view().rows()), 1)


if __name__ == "__main__":
    unittest.main()
