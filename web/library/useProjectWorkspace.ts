/** The studio's hold on the workspace controller: one per studio root, rendered on every change. */
import { useEffect, useMemo, useState, useSyncExternalStore } from 'react';
import { buildInWorker } from '../store/storedBuild';
import { appStorage } from '../platform/appStorage';
import { projectLibrary } from '../store/store';
import { createProjectWorkspace, watchPage, type ProjectWorkspace, type WorkspaceDependencies } from './workspace';

function browserDependencies(): WorkspaceDependencies {
  return { library: projectLibrary(), build: (doc) => buildInWorker(doc), storage: appStorage };
}

export function useProjectWorkspace(dependencies?: WorkspaceDependencies): ProjectWorkspace {
  const [workspace] = useState(() => createProjectWorkspace(dependencies ?? browserDependencies()));
  const view = useSyncExternalStore(workspace.subscribe, workspace.getView);

  useEffect(() => {
    const detach = workspace.attach();
    const unwatch = watchPage(workspace, { window, document });
    return () => {
      unwatch();
      detach();
    };
  }, [workspace]);

  return useMemo(
    () => ({
      ...view,
      setProject: workspace.setProject,
      rename: workspace.rename,
      flush: workspace.flush,
      open: workspace.open,
      create: workspace.create,
      copy: workspace.copy,
      recover: workspace.recover,
      refreshThumbnail: workspace.refreshThumbnail,
      onSwitch: workspace.onSwitch,
    }),
    [view, workspace],
  );
}
